#pragma once
// Facts about the machine and the running program for diagnostics: a shared
// single-instance list of name/value items, the program's version reader,
// host name and address, workgroup and up-time.
#include "diagnostics/versioninfo.h"
#include "environment/singleton.h"
#include "platform/datetime.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zeq {

class TOCSystemInf {
public:
    TOCSystemInf(const QString& aItem, const QString& aValue, const QString& aError);

    const QString& Error() const { return FError; }
    void SetError(const QString& value) { FError = value; }
    const QString& Item() const { return FItem; }
    void SetItem(const QString& value) { FItem = value; }
    const QString& Value() const { return FValue; }
    void SetValue(const QString& value) { FValue = value; }

private:
    QString FError;
    QString FItem;
    QString FValue;
};

using TOCSystemInfList = std::vector<std::unique_ptr<TOCSystemInf>>;

// The machine look-ups behind GetIPFromHost and GetWorkgroupName, replaceable
// in tests (platform/hostinfo.h holds the real ones).
struct TSystemProbes {
    std::function<int()> StartNetwork;                  // 0, or an errno
    std::function<int(QByteArray&)> GetHostName;        // 0 and the name, or an errno
    std::function<std::optional<QString>(const QByteArray&)> ResolveIPv4;
    std::function<QString()> WorkgroupName;             // "" when none can be read
};

// Replaces the look-ups that `probes` sets until destroyed; the others stay.
class ScopedSystemProbesOverride {
public:
    explicit ScopedSystemProbesOverride(TSystemProbes probes);
    ~ScopedSystemProbesOverride();
    ScopedSystemProbesOverride(const ScopedSystemProbesOverride&) = delete;
    ScopedSystemProbesOverride& operator=(const ScopedSystemProbesOverride&) = delete;

private:
    TSystemProbes FPrevious;
};

class TOCSystemInformation : public TSingleton {
public:
    TOCSystemInformation();
    ~TOCSystemInformation() override;

    // Host name and dotted IPv4 address of this computer. False with WSAErr
    // set when the network stack does not answer (HostName and IPaddr
    // untouched) or the host name cannot be had; false with IPaddr empty when
    // the name does not resolve.
    bool GetIPFromHost(QString& HostName, QString& IPaddr, QString& WSAErr) const;
    // The workgroup or domain of this machine, or "Error".
    QString GetWorkgroupName() const;

    // Appends the item, which the list then owns; with ReplaceIfExists, first
    // removes every item of the same name (case-sensitive).
    void AddItem(std::unique_ptr<TOCSystemInf> aOCSystemInf, bool ReplaceIfExists);
    // Rebuilds Items with the full set of facts. Acquires the environment for
    // its rows; raises what that raises, keeping the rows added before.
    void Refresh();
    // "1 days, 2 Hours, 5 Minutes", "3 Hours, 0 Minutes" or "59 Minutes" since
    // ApplicationStartDateTime; "" while that is 0.
    QString UpTime() const;

    TDateTime ApplicationStartDateTime() const { return FApplicationStartDateTime; }
    void SetApplicationStartDateTime(TDateTime value) { FApplicationStartDateTime = value; }
    TOCSystemInfList& Items() { return FItems; }
    const TOCSystemInfList& Items() const { return FItems; }
    TVersionInfo* OCAppVerInfo() const { return FOCAppVerInfo.get(); }

protected:
    void InitializeInstance() override;
    void FinalizeInstance() override;

private:
    void Append(const QString& aItem, const QString& aValue, const QString& aError = QString());

    TDateTime FApplicationStartDateTime = 0;
    TOCSystemInfList FItems;
    std::unique_ptr<TVersionInfo> FOCAppVerInfo;
};

// Registers the environment's system information stages: the set-up acquires
// the collector for the environment, and after the reference tables records
// the common settings file as an "Ini File" item; the tear-down releases the
// collector. The collector's workgroup becomes the detail of the "Computer
// Name" event.
// Installing again changes nothing.
void InstallSystemInformation();

}  // namespace zeq
