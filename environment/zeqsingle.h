#pragma once
// The application environment: folders and settings files under the shared
// application-data folder, a logging session with its own identifier, the
// local parameter store and the session settings. Acquire it with
// Acquire<TZeqSingle>(); the first acquisition sets it up, the last release
// tears it down (a new logging session each time).
#include "environment/singleton.h"
#include "logstore/eventlogtype.h"

#include <QString>
#include <functional>
#include <memory>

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
// the settings files, the reference tables after the start events. Tear-down
// runs them in reverse.
enum class TEnvironmentStage { InternetChecker, SystemInformation, ReferenceTables };

// One registration per stage; registering again replaces it. A stage's
// tear-down also runs when its set-up (or a later step) failed, so it must
// cope with members that were never built.
void RegisterEnvironmentStage(TEnvironmentStage stage, std::function<void(TZeqSingle&)> setUp,
                              std::function<void(TZeqSingle&)> tearDown);
void UnregisterEnvironmentStage(TEnvironmentStage stage);

// Detail of the "Computer Name" event; without a source, the host name.
void RegisterComputerNameSource(std::function<QString(TZeqSingle&)> source);

// The program's file version text, for example "1.0.1.0".
QString ZeqFileVersionText();
// The program's product name, which names its session settings.
QString ZeqProductName();

// Writes one event into the current session's log, building (and afterwards
// tearing down) a whole environment when nobody else holds one. On a worker
// thread the event is dropped while an environment is being torn down.
void LogEventMessage(const QString& MessageTitle, const QString& Detail, TZEQ_EventLogType EventType);

// CommonAppData/ZEQ/Didaro.ini; creates the folder when missing.
QString GetZeqIniFileName();
// CommonAppData/ZEQ/ZEQ Designer; creates nothing.
QString GetZeqCommonAppDataDirectory();
// CommonAppData: $ZEQ_COMMON_APPDATA when set, else the install's
// <localstatedir>/lib, fixed at build time (/var/lib for a system install).
QString GetCommonAppDataDirectory();

}  // namespace zeq
