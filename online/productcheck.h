#pragma once
// Tells the vendor portal which product, in which version, runs on which
// installation, and writes the portal's verdict, warnings, errors and update
// offers into the event log. The viewer runs DoProductCheck; the daily and
// threaded variants serve the other programs of the family.
#include "platform/datetime.h"
#include "platform/errors.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace zeq {

ZEQ_DECLARE_ERROR(EJsonError, EZeqError);  // an answer without the members it must have

class TProductCheckThread;

class TZEQ_Portal_Product_Check {
public:
    // Gathers host name, product name and file version, the last recorded
    // check and the installation GUID. Raises ERegistryError when the
    // recorded date is not an 8-byte binary value.
    TZEQ_Portal_Product_Check();
    // Waits for running workers; their end handlers run meanwhile.
    ~TZEQ_Portal_Product_Check();
    TZEQ_Portal_Product_Check(const TZEQ_Portal_Product_Check&) = delete;
    TZEQ_Portal_Product_Check& operator=(const TZEQ_Portal_Product_Check&) = delete;

    void DoProductCheck();
    // At most once a day per product version; each run is recorded.
    void DoDailyProductCheck();
    // The request goes out on a worker thread; the answer is interpreted on
    // the main thread when the worker ends. Main thread only.
    void DoProductCheckInThread();
    void DoDailyProductCheckInThread();
    // The next daily check runs whatever the recorded version.
    void ResetLastProductCheckDate();
    // Acts on an answer had by other means (RunProductCheck's status and
    // text) as DoProductCheck acts on its own: events, update notice, or a
    // raised failure for an answer that is not what the portal sends.
    void InterpretAnswer(int aResponseCode, const QString& aJsonResults);

    // The longest the internet probe and the request together may keep a
    // check's caller waiting on the network, whatever it does (a dialog of
    // the environment in between is not counted).
    static constexpr std::chrono::milliseconds kNetworkBudget{25000};
    static std::chrono::milliseconds NetworkBudget();

    static bool IsConnectedToInternet();
    // The API base address: the test portal's when Test.ini says UseTestPortal.
    static QString GetPortalApiCall();
    // The installation GUID shared by the family's programs; made on first use.
    static QString ReadZeqGuid();

    int Build() const { return FBuild; }
    const QString& ComputerName() const { return FComputerName; }
    const QString& ZeqGUID() const { return FZeqGUID; }
    const QString& JsonResults() const { return FJsonResults; }
    int MajorVersion() const { return FMajorVersion; }
    int MinorVersion() const { return FMinorVersion; }
    bool OK() const { return FOK; }
    const QString& ProductName() const { return FProductName; }
    int ReleaseVersion() const { return FReleaseVersion; }
    int ResponseCode() const { return FResponseCode; }
    QString ProductVersion() const;
    TDateTime LastProductCheck() const { return FLastProductCheck; }
    const QString& LastProductVersion() const { return FLastProductVersion; }
    // Workers started and not yet reported by their end handler.
    int ThreadsRunning() const;

private:
    friend class TProductCheckThread;

    void SendProductCheck(const QString& aComputerName, const QString& aProductName, const QString& aZeqGUID,
                          int aMajorVersion, int aMinorVersion, int aReleaseVersion, int aBuild);
    static QString RequestBody(const QString& aComputerName, const QString& aProductName, const QString& aZeqGUID,
                               int aMajorVersion, int aMinorVersion, int aReleaseVersion, int aBuild);
    void ProcessResponse();
    void ReadLastProductCheck();
    void WriteLastProductCheck();
    void WriteLastProductCheckDate();
    void ProductCheckThreadTerminated(TProductCheckThread& aThread);
    void InterpretWorkersEnd(TProductCheckThread& aThread);
    bool DailyCheckDue() const;
    // The daily checks' common start: says "No internet" when offline and
    // shows the splash when a check is due; true when one is to be sent.
    bool BeginDailyCheck();

    QString FJsonResults;
    TDateTime FLastProductCheck = 0;
    QString FLastProductVersion;
    bool FOK = false;
    int FResponseCode = 0;
    QString FComputerName;
    QString FProductName;
    QString FZeqGUID;
    int FMajorVersion = 0;
    int FMinorVersion = 0;
    int FReleaseVersion = 0;
    int FBuild = 0;
    QString FProductRegKey;
    std::vector<std::unique_ptr<TProductCheckThread>> FThreads;
};

}  // namespace zeq
