#pragma once
// The application environment: folders and settings files under the shared
// application-data folder, a logging session with its own identifier, the
// local parameter store and the session settings. Acquire it with
// Acquire<TZeqSingle>(); the first acquisition sets it up, the last release
// tears it down (a new logging session each time).
#include "environment/singleton.h"
#include "logstore/eventlogmessage.h"
#include "logstore/eventlogtype.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>

namespace zeq {

class TdmZeqLogging;
class TdmLocalData;
class TZeqSAP10;
// Owned by higher layers, which build and free them through their stages.
class TSap10FuelList;
class TSAP10HeatingObjects;
class TCheckForInternet;
class TOCSystemInformation;

class TZeqSingle : public TSingleton {
public:
    TZeqSingle();
    ~TZeqSingle() override;

    const QString& ProgramLogsPath() const { return FProgramLogsPath; }
    const QString& ProgramDataPath() const { return FProgramDataPath; }
    const QString& ZeqIniFileDirectory() const { return FZeqIniFileDirectory; }
    const QString& TestInifileNameAndPath() const { return FTestInifileNameAndPath; }
    bool TestIniFileFound() const { return FTestIniFileFound; }

    TdmZeqLogging* dmZeqLogging() const { return FdmZeqLogging.get(); }
    TdmLocalData* LocalData() const { return FLocalData.get(); }
    TZeqSAP10* ZeqSAP10() const { return FZeqSAP10.get(); }

    const std::shared_ptr<TSap10FuelList>& FuelList() const { return FFuelList; }
    const std::shared_ptr<TSAP10HeatingObjects>& HeatingObjects() const { return FHeatingObjects; }
    const std::shared_ptr<TCheckForInternet>& CheckForInternet() const { return FCheckForInternet; }
    const std::shared_ptr<TOCSystemInformation>& OCSystemInformation() const { return FOCSystemInformation; }

    void SetFuelList(std::shared_ptr<TSap10FuelList> value) { FFuelList = std::move(value); }
    void SetHeatingObjects(std::shared_ptr<TSAP10HeatingObjects> value) { FHeatingObjects = std::move(value); }
    void SetCheckForInternet(std::shared_ptr<TCheckForInternet> value) { FCheckForInternet = std::move(value); }
    void SetOCSystemInformation(std::shared_ptr<TOCSystemInformation> value)
    {
        FOCSystemInformation = std::move(value);
    }

    bool ZEQErrorsFound() const { return FZEQErrorsFound; }
    void SetZEQErrorsFound(bool value) { FZEQErrorsFound = value; }

    // Writes "ZEQTEMP.txt" into the folder in place and deletes it again (a
    // failed deletion is ignored); false when the file cannot be written.
    bool IsDirectoryWriteable(const QString& aDirectory);
    // Proves that the common folder, the log folder, the local parameter
    // store, the log file (by writing the session's two start events) and
    // the common settings file can be written. Each failure becomes a line;
    // with any, ZEQErrorsFound becomes true and the fault dialog shows them.
    void TestDirectoriesAreWriteable();

    // Section "Main", key "UseTestPortal" of Test.ini, read and written anew
    // at every access.
    bool UseTestPortal() const;
    void SetUseTestPortal(bool value);

    const QString& SessionGuid() const { return FSessionGuid; }
    const QString& ProgramInifileNameAndPath() const { return FProgramInifileNameAndPath; }

protected:
    void InitializeInstance() override;
    void FinalizeInstance() override;

private:
    void RunStageSetUp(int stage);
    void WriteStartEvents();
    QStringList ProbeLines();

    QString FProgramLogsPath;
    std::unique_ptr<TZeqSAP10> FZeqSAP10;
    std::shared_ptr<TOCSystemInformation> FOCSystemInformation;
    std::shared_ptr<TSap10FuelList> FFuelList;
    QString FZeqIniFileDirectory;
    QString FProgramInifileNameAndPath;
    QString FTestInifileNameAndPath;
    std::unique_ptr<TdmZeqLogging> FdmZeqLogging;
    QString FProgramDataPath;
    std::shared_ptr<TSAP10HeatingObjects> FHeatingObjects;
    bool FTestIniFileFound = false;
    QString FSessionGuid;
    std::shared_ptr<TCheckForInternet> FCheckForInternet;
    bool FZEQErrorsFound = false;
    std::unique_ptr<TdmLocalData> FLocalData;
    unsigned FStagesStarted = 0;  // bit per TEnvironmentStage whose set-up ran
};

// Places in the set-up where higher layers build their members: the internet
// checker right after the session identifier, the system information after
// the settings files, the reference tables after the writeability test, and
// the record of the common settings file in the system information after the
// tables. Tear-down runs them in reverse.
enum class TEnvironmentStage { InternetChecker, SystemInformation, ReferenceTables, IniFileRecord };

// One registration per stage; registering again replaces it. A stage's
// tear-down also runs when its set-up (or a later step) failed, so it must
// cope with members that were never built.
void RegisterEnvironmentStage(TEnvironmentStage stage, std::function<void(TZeqSingle&)> setUp,
                              std::function<void(TZeqSingle&)> tearDown);
void UnregisterEnvironmentStage(TEnvironmentStage stage);

// Detail of the "Computer Name" event; without a source, the host name.
void RegisterComputerNameSource(std::function<QString(TZeqSingle&)> source);

// From the running executable's own version resource: its file version text
// (for example "1.0.1.0") and its product name, which names its session
// settings. Empty when the executable carries no resource.
QString ZeqFileVersionText();
QString ZeqProductName();

// Writes one event into the current session's log, building (and afterwards
// tearing down) a whole environment when nobody else holds one. On a worker
// thread the event is dropped while the environment itself is being torn
// down (its tear-down may be waiting for that worker) or the program ends.
void LogEventMessage(const QString& MessageTitle, const QString& Detail, TZEQ_EventLogType EventType);
// The same for several events under one acquisition of the environment, in
// one transaction of its logger: all stored in order, or on a failure none.
// An empty list builds nothing.
void LogEventMessages(std::span<const TEventLogMessage> messages);

// CommonAppData/ZEQ/Didaro.ini; creates the folder when missing.
QString GetZeqIniFileName();
// CommonAppData/ZEQ/ZEQ Designer; creates nothing.
QString GetZeqCommonAppDataDirectory();
// CommonAppData: $ZEQ_COMMON_APPDATA when set, else the install's
// <localstatedir>/lib, fixed at build time (/var/lib for a system install).
QString GetCommonAppDataDirectory();

}  // namespace zeq
