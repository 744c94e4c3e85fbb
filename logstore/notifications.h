#pragma once
// Notifications the shared components publish on the default message
// manager; a hosting user interface may listen to them. Read-only once made.
#include "logstore/eventlogtype.h"
#include "platform/messaging.h"

#include <QString>

namespace zeq {

// An event of this type has just been stored in the log file.
class TEventLogMessageSaved : public TMessageBase {
public:
    explicit TEventLogMessageSaved(TZEQ_EventLogType aZEQ_EventLogType) : FZEQ_EventLogType(aZEQ_EventLogType) {}
    TZEQ_EventLogType ZEQ_EventLogType() const { return FZEQ_EventLogType; }

private:
    TZEQ_EventLogType FZEQ_EventLogType;
};

// The internet availability has become Connected().
class TInternetConnected : public TMessageBase {
public:
    explicit TInternetConnected(bool aConnected) : FConnected(aConnected) {}
    bool Connected() const { return FConnected; }

private:
    bool FConnected;
};

// The vendor portal reports a newer product version.
class TProductUpdateFoundMessage : public TMessageBase {
public:
    TProductUpdateFoundMessage(QString aDownloadURL, QString aPortalURL, QString aUpdateVersion)
        : FDownloadURL(std::move(aDownloadURL)), FPortalURL(std::move(aPortalURL)),
          FUpdateVersion(std::move(aUpdateVersion))
    {
    }
    const QString& DownloadURL() const { return FDownloadURL; }
    const QString& PortalURL() const { return FPortalURL; }
    const QString& UpdateVersion() const { return FUpdateVersion; }

private:
    QString FDownloadURL;
    QString FPortalURL;
    QString FUpdateVersion;
};

// A progress text to show while the program is busy.
class TSplashMessage : public TMessageBase {
public:
    explicit TSplashMessage(QString aFilename) : FTitle(std::move(aFilename)) {}
    const QString& Title() const { return FTitle; }

private:
    QString FTitle;
};

}  // namespace zeq
