#include "environment/zeqsingle.h"

#include "environment/localdata.h"
#include "environment/seriouserror.h"
#include "environment/zeqsap10.h"
#include "logstore/logfileformat.h"
#include "logstore/zeqlogging.h"
#include "platform/errors.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/sharedfiles.h"
#include "platform/versionresource.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace zeq {

namespace {

constexpr int kStageCount = 4;

struct Stage {
    std::function<void(TZeqSingle&)> SetUp;
    std::function<void(TZeqSingle&)> TearDown;
};

std::mutex gStagesLock;
std::array<Stage, kStageCount> gStages;
std::function<QString(TZeqSingle&)> gComputerNameSource;

Stage StageAt(TEnvironmentStage stage)
{
    std::lock_guard lock(gStagesLock);
    return gStages[static_cast<size_t>(stage)];
}

unsigned Bit(TEnvironmentStage stage)
{
    return 1u << static_cast<unsigned>(stage);
}

const QString kTestIniSection = QStringLiteral("Main");
const QString kUseTestPortalKey = QStringLiteral("UseTestPortal");

// How long a worker waits for the registry at a time before it looks again
// whether an environment is being torn down.
constexpr std::chrono::milliseconds kWorkerLockSlice{20};

// Raised while the environment itself is being torn down; a worker that
// finds the registry busy then gives up rather than wait for it.
std::atomic<int> gEnvironmentTearDowns{0};

// A string of the running executable's version resource, looked up in its
// first translation as the version reader does. The running image cannot
// change, so the resource is read once.
QString OwnVersionString(QStringView aName)
{
    static const TVersionResource resource = [] {
        TVersionResource r;
        if (ReadVersionResource(ExecutableFilePath(), r) != 0)
            r = {};
        return r;
    }();
    std::uint16_t language = 0, codePage = 0;
    if (!resource.Translations.empty()) {
        language = resource.Translations.front().Language;
        codePage = resource.Translations.front().CodePage;
    }
    return resource.FindValue(TranslationKey(language, codePage), aName).value_or(QString());
}

void SaveThroughLogger(TZeqSingle& env, std::span<const TEventLogMessage> messages)
{
    // No logger yet (an early step of the set-up) or any more (late in the
    // tear-down): the session has no file to write into.
    if (TdmZeqLogging* logger = env.dmZeqLogging())
        logger->SaveEventlogMessages(messages);
}

// A settings file that another user left in the sticky common folder may be
// read but not moved away: the copy takes its place, and the old one stays
// until someone allowed to remove it starts the program.
void CopySettingsFile(const QString& from, const QString& to, const QString& moveError)
{
    constexpr qint64 kMaxSettingsBytes = 4 * 1024 * 1024;
    const auto fail = [&](const QString& why) {
        return EInOutError(QStringLiteral("Cannot move %1 to %2: %3").arg(from, to, why));
    };
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw fail(moveError);
    if (source.size() > kMaxSettingsBytes)
        throw fail(QStringLiteral("the file is larger than the limit of %1 bytes").arg(kMaxSettingsBytes));
    const QByteArray data = source.readAll();
    TSharedFile target(to, TSharedFile::ReadWriteCreate);
    if (!target.IsOpen() || !target.Replace(data, true))
        throw fail(target.ErrorString());
    QFile::remove(from);
}

}  // namespace

QString ZeqFileVersionText()
{
    return OwnVersionString(u"FileVersion");
}

QString ZeqProductName()
{
    return OwnVersionString(u"ProductName");
}

QString GetCommonAppDataDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("ZEQ_COMMON_APPDATA");
    return fromEnvironment.isEmpty() ? QStringLiteral(ZEQ_DEFAULT_COMMON_APPDATA) : fromEnvironment;
}

QString GetZeqIniFileName()
{
    const QString folder = JoinPath(GetCommonAppDataDirectory(), QStringLiteral("ZEQ"));
    MakeSharedFolder(folder, true);  // a failure shows when the file is used
    return JoinPath(folder, QStringLiteral("Didaro.ini"));
}

QString GetZeqCommonAppDataDirectory()
{
    return JoinPath(GetCommonAppDataDirectory(), QStringLiteral("ZEQ/ZEQ Designer"));
}

void RegisterEnvironmentStage(TEnvironmentStage stage, std::function<void(TZeqSingle&)> setUp,
                              std::function<void(TZeqSingle&)> tearDown)
{
    std::lock_guard lock(gStagesLock);
    gStages[static_cast<size_t>(stage)] = {std::move(setUp), std::move(tearDown)};
}

void UnregisterEnvironmentStage(TEnvironmentStage stage)
{
    std::lock_guard lock(gStagesLock);
    gStages[static_cast<size_t>(stage)] = {};
}

void RegisterComputerNameSource(std::function<QString(TZeqSingle&)> source)
{
    std::lock_guard lock(gStagesLock);
    gComputerNameSource = std::move(source);
}

TZeqSingle::TZeqSingle() = default;
TZeqSingle::~TZeqSingle() = default;

bool TZeqSingle::UseTestPortal() const
{
    return TIniFile(FTestInifileNameAndPath).ReadBool(kTestIniSection, kUseTestPortalKey, false);
}

void TZeqSingle::SetUseTestPortal(bool value)
{
    TIniFile(FTestInifileNameAndPath).WriteBool(kTestIniSection, kUseTestPortalKey, value);
}

void TZeqSingle::RunStageSetUp(int stage)
{
    const auto which = static_cast<TEnvironmentStage>(stage);
    const Stage s = StageAt(which);
    if (!s.SetUp)
        return;
    // Marked first: a set-up that fails half-way still gets its tear-down.
    FStagesStarted |= Bit(which);
    s.SetUp(*this);
}

void TZeqSingle::WriteStartEvents()
{
    FdmZeqLogging->SaveEventlogMessage(kApplicationStartTitle, QStringLiteral("Version %1").arg(ZeqFileVersionText()),
                                       eltInformation);
    std::function<QString(TZeqSingle&)> source;
    {
        std::lock_guard lock(gStagesLock);
        source = gComputerNameSource;
    }
    const QString computer = source ? source(*this) : QSysInfo::machineHostName();
    FdmZeqLogging->SaveEventlogMessage(QStringLiteral("Computer Name"), computer, eltInformation);
}

bool TZeqSingle::IsDirectoryWriteable(const QString& aDirectory)
{
    // Written in place, not through a temporary file: a file that may be
    // written but not deleted must count as writable. One left behind by
    // another user stays writable for the next.
    const QString probe = JoinPath(aDirectory, QStringLiteral("ZEQTEMP.txt"));
    {
        TSharedFile file(probe, TSharedFile::ReadWriteCreate);
        if (!file.IsOpen() || !file.Replace(QByteArrayLiteral("ZEQTEMP.txt"), false))
            return false;
    }
    QFile::remove(probe);
    return true;
}

QStringList TZeqSingle::ProbeLines()
{
    QStringList lines;
    const QString folderLine = QStringLiteral("Error writing to folder %1");
    if (!IsDirectoryWriteable(FZeqIniFileDirectory))
        lines << folderLine.arg(FZeqIniFileDirectory);
    if (!IsDirectoryWriteable(FProgramLogsPath))
        lines << folderLine.arg(FProgramLogsPath);
    // Only the fixed line reaches the user; the failure's own text does not.
    try {
        FLocalData->SetBooleanParameter(ZEQTest, true);
    } catch (...) {
        lines << QStringLiteral("Cannot write to local data file %1").arg(FLocalData->LocalDataFile());
    }
    try {
        WriteStartEvents();
    } catch (...) {
        lines << QStringLiteral("Cannot write to log file %1").arg(FdmZeqLogging->GetCurrentFileName());
    }
    // The file that GetZeqIniFileName names, in the folder fixed above.
    const QString iniFile = JoinPath(FZeqIniFileDirectory, QStringLiteral("Didaro.ini"));
    try {
        TIniFile(iniFile).WriteString(QStringLiteral("Test"), QStringLiteral("ZEQTest"), QStringLiteral("ZEQTest"));
    } catch (...) {
        lines << QStringLiteral("Cannot write to ini file %1").arg(iniFile);
    }
    return lines;
}

void TZeqSingle::TestDirectoriesAreWriteable()
{
    FZEQErrorsFound = false;
    const QStringList lines = ProbeLines();
    if (lines.isEmpty())
        return;
    FZEQErrorsFound = true;
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    ShowSeriousErrors(text);
}

void TZeqSingle::InitializeInstance()
{
    TSingleton::InitializeInstance();

    FSessionGuid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    RunStageSetUp(static_cast<int>(TEnvironmentStage::InternetChecker));

    // Folder failures show up later, when something is written there.
    const QString exe = ExecutableBaseName();
    // Every user of the machine shares these folders. The common folder is
    // sticky, as the package makes it; the program's folders are not, since
    // SQLite must be able to remove a journal that another user's program
    // left behind when it ended mid-write.
    FZeqIniFileDirectory = JoinPath(GetCommonAppDataDirectory(), QStringLiteral("ZEQ"));
    MakeSharedFolder(FZeqIniFileDirectory, true);
    FProgramDataPath = JoinPath(FZeqIniFileDirectory, exe);
    MakeSharedFolder(FProgramDataPath);
    FProgramLogsPath = JoinPath(FProgramDataPath, QStringLiteral("Logs"));
    MakeSharedFolder(FProgramLogsPath);
    FProgramInifileNameAndPath = JoinPath(FProgramDataPath, exe + QStringLiteral(".ini"));
    FTestInifileNameAndPath = JoinPath(FProgramDataPath, QStringLiteral("Test.ini"));
    FTestIniFileFound = QFileInfo::exists(FTestInifileNameAndPath);

    // The program's settings file used to live in the common folder.
    const QString oldIni = JoinPath(FZeqIniFileDirectory, exe + QStringLiteral(".ini"));
    if (QFileInfo::exists(oldIni)) {
        if (QFileInfo::exists(FProgramInifileNameAndPath))
            QFile::remove(oldIni);
        else if (QFile oldFile(oldIni); !oldFile.rename(FProgramInifileNameAndPath))
            CopySettingsFile(oldIni, FProgramInifileNameAndPath, oldFile.errorString());
    }

    RunStageSetUp(static_cast<int>(TEnvironmentStage::SystemInformation));

    FdmZeqLogging = std::make_unique<TdmZeqLogging>(FProgramLogsPath, FSessionGuid);
    FLocalData = std::make_unique<TdmLocalData>(GetZeqCommonAppDataDirectory());
    TestDirectoriesAreWriteable();

    RunStageSetUp(static_cast<int>(TEnvironmentStage::ReferenceTables));
    RunStageSetUp(static_cast<int>(TEnvironmentStage::IniFileRecord));

    FZeqSAP10 = std::make_unique<TZeqSAP10>(ZeqProductName());
}

void TZeqSingle::FinalizeInstance()
{
    struct Raised {
        Raised() { ++gEnvironmentTearDowns; }
        ~Raised() { --gEnvironmentTearDowns; }
    } raised;
    // Every member is freed even when a step fails (or the session is marked
    // faulty, when no finish is written); the first failure is passed on.
    std::exception_ptr failure;
    const auto step = [&](auto&& work) {
        try {
            work();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    const auto stageTearDown = [&](TEnvironmentStage which) {
        if (FStagesStarted & Bit(which)) {
            FStagesStarted &= ~Bit(which);
            if (const Stage s = StageAt(which); s.TearDown)
                step([&] { s.TearDown(*this); });
        }
    };

    if (!FZEQErrorsFound && FdmZeqLogging)
        step([&] { FdmZeqLogging->SaveEventlogMessage(kApplicationFinishTitle, ZeqFileVersionText(), eltInformation); });

    stageTearDown(TEnvironmentStage::IniFileRecord);
    step([&] { FHeatingObjects.reset(); });
    step([&] { FZeqSAP10.reset(); });
    step([&] { FFuelList.reset(); });
    stageTearDown(TEnvironmentStage::ReferenceTables);
    stageTearDown(TEnvironmentStage::SystemInformation);
    step([&] { FOCSystemInformation.reset(); });
    step([&] { FdmZeqLogging.reset(); });
    step([&] { FLocalData.reset(); });
    // Last: freeing the checker waits for its worker, which may be trying to
    // log through this environment (and gives up while it is torn down).
    stageTearDown(TEnvironmentStage::InternetChecker);
    step([&] { FCheckForInternet.reset(); });

    TSingleton::FinalizeInstance();
    if (failure)
        std::rethrow_exception(failure);
}

void LogEventMessage(const QString& MessageTitle, const QString& Detail, TZEQ_EventLogType EventType)
{
    const TEventLogMessage message{MessageTitle, Detail, EventType};
    LogEventMessages({&message, 1});
}

void LogEventMessages(std::span<const TEventLogMessage> messages)
{
    if (messages.empty())
        return;  // nothing to write: no environment is built for it
    if (IsMainThread()) {
        auto env = Acquire<TZeqSingle>();
        SaveThroughLogger(*env, messages);
        env.Release();
        return;
    }
    // A worker: the lock holder may be a tear-down waiting for this very
    // thread to end, so never wait for the lock without looking up.
    TSingletonRegistryLock lock;
    while (!lock.TryLockFor(kWorkerLockSlice)) {
        // Only the environment's own tear-down may be waiting for this
        // thread; any other holder of the registry lets go in time.
        if (gEnvironmentTearDowns.load() > 0 || SingletonRegistryClosed())
            return;  // the events are dropped
    }
    if (SingletonRegistryClosed())
        return;  // the program is ending
    // Held across acquire, write and release: no tear-down can start
    // meanwhile on another thread.
    auto env = Acquire<TZeqSingle>();
    SaveThroughLogger(*env, messages);
    env.Release();
}

}  // namespace zeq
