/*
 * Tests TZeqSingle, the environment singleton that lays out the ZEQ folders under
 * ZEQ_COMMON_APPDATA, opens the parameter store, the session settings and the SQLite event log,
 * and writes one session from Application Start to Application Finish for each build of the
 * environment. Rows and Sessions read that log back in write order and group it by session
 * identifier. Stages registered with RegisterEnvironmentStage and a computer-name source let tests
 * watch set-up and tear-down or make them fail; TearDown removes them and requires that no
 * singleton remains. Cases cover logging with and without a holder, settings migration, failures,
 * nested acquisition and program exit.
 */
#include "app/model/eventsessionreader.h"
#include "environment/localdata.h"
#include "environment/zeqsap10.h"
#include "environment/zeqsingle.h"
#include "logstore/zeqlogging.h"
#include "platform/errors.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

using namespace zeq;

namespace {

struct Row {
    // One log row: its title, its detail, and the identifier of the session that wrote it.
    QString Title, Detail, Guid;
};

class EnvironmentTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString zeq = dir.path() + "/ZEQ";
    // Names the per-program folder under the ZEQ folder.
    QString exe = ExecutableBaseName();
    QString data = zeq + "/" + exe;

    void SetUp() override
    {
        qputenv("ZEQ_COMMON_APPDATA", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        // The parameter store lives in this folder; one test removes it to make acquisition fail.
        ASSERT_TRUE(QDir().mkpath(zeq + "/ZEQ Designer"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(RegisteredSingletonClassNames().empty());
        // Stage and computer-name registrations are global, so each is undone here for the next
        // test.
        for (auto s : {TEnvironmentStage::InternetChecker, TEnvironmentStage::SystemInformation,
                       TEnvironmentStage::ReferenceTables})
            UnregisterEnvironmentStage(s);
        RegisterComputerNameSource({});
        qunsetenv("ZEQ_COMMON_APPDATA");
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Builds a logger only to ask it for the current file name in the Logs folder.
    QString LogFile() const { return TdmZeqLogging(data + "/Logs", QString()).GetCurrentFileName(); }

    // Rows in the order they were written.
    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        // No file means no logger was made, and the result is empty.
        if (!QFile::exists(LogFile()))
            return rows;
        SQLite::Database db(LogFile().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "select Title, Detail, SessionGuid from Logs order by rowid");
        while (q.executeStep())
            rows.push_back({QString::fromStdString(q.getColumn(0).getString()),
                            QString::fromStdString(q.getColumn(1).getString()),
                            QString::fromStdString(q.getColumn(2).getString())});
        return rows;
    }

    // Titles of each session, in order of writing, keyed by session identifier.
    std::map<QString, QStringList> Sessions() const
    {
        std::map<QString, QStringList> out;
        for (const Row& r : Rows())
            out[r.Guid] << r.Title;
        return out;
    }
};

const QString kHost = QSysInfo::machineHostName();

TEST_F(EnvironmentTest, SetUpLaysOutFoldersAndWritesAWholeSession)
{
    {
        auto env = Acquire<TZeqSingle>();
        EXPECT_EQ(env->ZeqIniFileDirectory(), zeq);
        EXPECT_EQ(env->ProgramDataPath(), data);
        EXPECT_EQ(env->ProgramLogsPath(), data + "/Logs");
        EXPECT_EQ(env->ProgramInifileNameAndPath(), data + "/" + exe + ".ini");
        EXPECT_EQ(env->TestInifileNameAndPath(), data + "/Test.ini");
        EXPECT_TRUE(QDir(data + "/Logs").exists());
        EXPECT_FALSE(env->TestIniFileFound());
        EXPECT_FALSE(env->UseTestPortal());
        // Braces around uppercase hex groups of 8-4-4-4-12.
        EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}\\}$")
                        .match(env->SessionGuid())
                        .hasMatch());
        ASSERT_NE(env->LocalData(), nullptr);
        EXPECT_EQ(env->LocalData()->LocalDataFile(), zeq + "/ZEQ Designer/Local.sqlite");
        ASSERT_NE(env->ZeqSAP10(), nullptr);
        EXPECT_EQ(env->ZeqSAP10()->ProductName(), "ZEQ Event Log Viewer");
        EXPECT_EQ(env->ZeqSAP10()->RecentFilesListMaxSaved(), 20);
    }
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Title, "Application Start");
    // Start carries a "Version " prefix while Finish carries the bare version.
    EXPECT_EQ(rows[0].Detail, "Version 1.0.1.0");
    EXPECT_EQ(rows[1].Title, "Computer Name");
    EXPECT_EQ(rows[1].Detail, kHost);
    EXPECT_EQ(rows[2].Title, "Application Finish");
    EXPECT_EQ(rows[2].Detail, "1.0.1.0");

    TLogSessionList sessions;
    // Reading the file back as sessions finds both a start and an end date because Finish was
    // written.
    GetEventSessions(LogFile(), sessions);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->SessionGUID(), rows[0].Guid);
    EXPECT_NE(sessions[0]->SessionStart(), NoSessionDate);
    EXPECT_NE(sessions[0]->SessionEnd(), NoSessionDate);
}

TEST_F(EnvironmentTest, UseTestPortalGoesThroughTestIni)
{
    ASSERT_TRUE(QDir().mkpath(data));
    QFile ini(data + "/Test.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The value 0x1 is read as true; the comment and section line must survive the later write.
    ini.write("; switches\n[Main]\nUseTestPortal=0x1\n");
    ini.close();
    auto env = Acquire<TZeqSingle>();
    EXPECT_TRUE(env->TestIniFileFound());
    EXPECT_TRUE(env->UseTestPortal());
    env->SetUseTestPortal(false);
    EXPECT_FALSE(env->UseTestPortal());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // SetUseTestPortal rewrote only the value, in place.
    EXPECT_EQ(ini.readAll(), "; switches\n[Main]\nUseTestPortal=0\n");
}

TEST_F(EnvironmentTest, LogEventMessageWithAndWithoutAHolder)
{
    // With no holder the call builds the environment for itself, so Alone gets a whole session of
    // its own.
    LogEventMessage("Alone", "d1", eltWarning);
    {
        auto holder = Acquire<TZeqSingle>();
        LogEventMessage("Held", "d2", eltError);
        LogEventMessage("Held again", "d3", eltInformation);
        // Logging with a holder joins its session and keeps no reference of its own.
        EXPECT_EQ(holder->RefCount(), 1);
    }
    const std::vector<Row> rows = Rows();
    QStringList titles;
    for (const Row& r : rows)
        titles << r.Title;
    EXPECT_EQ(titles, (QStringList{"Application Start", "Computer Name", "Alone", "Application Finish",
                                   "Application Start", "Computer Name", "Held", "Held again",
                                   "Application Finish"}));
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[2].Guid, rows[0].Guid);
    EXPECT_EQ(rows[3].Guid, rows[0].Guid);
    EXPECT_NE(rows[4].Guid, rows[0].Guid);
    for (size_t i = 5; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].Guid, rows[4].Guid);

    TLogSessionList sessions;
    GetEventSessions(LogFile(), sessions);
    ASSERT_EQ(sessions.size(), 2u);
    for (const auto& s : sessions) {
        EXPECT_NE(s->SessionStart(), NoSessionDate);
        EXPECT_NE(s->SessionEnd(), NoSessionDate);
    }
}

// However many events, one environment is built for them (on the main
// thread or a worker), and none for no events at all.
TEST_F(EnvironmentTest, LogEventMessagesWritesAListAsOneSession)
{
    // An empty list builds no environment, so the program folder is never created.
    LogEventMessages({});
    EXPECT_FALSE(QFileInfo::exists(data));

    const std::vector<TEventLogMessage> first{
        {"One", "1", eltWarning}, {"Two", "2", eltError}, {"One", "1", eltWarning}};
    // Three events, duplicates included, are written as they are in one session.
    LogEventMessages(first);
    // The worker's list gets a second session of its own.
    std::thread worker([] {
        const std::vector<TEventLogMessage> second{{"Worker", "w", eltInformation}, {"Worker", "x", eltException}};
        LogEventMessages(second);
    });
    worker.join();

    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 11u);
    QStringList written;
    for (const Row& r : rows)
        written << r.Title + "/" + r.Detail;
    // Computer-name details are taken from the rows themselves, so the host does not matter.
    EXPECT_EQ(written, (QStringList{"Application Start/Version 1.0.1.0", "Computer Name/" + rows[1].Detail,
                                    "One/1", "Two/2", "One/1", "Application Finish/1.0.1.0",
                                    "Application Start/Version 1.0.1.0", "Computer Name/" + rows[7].Detail,
                                    "Worker/w", "Worker/x", "Application Finish/1.0.1.0"}));
    EXPECT_EQ(Sessions().size(), 2u);
}

TEST_F(EnvironmentTest, OldSettingsFileIsMigrated)
{
    const QString oldIni = zeq + "/" + exe + ".ini";
    const QString newIni = data + "/" + exe + ".ini";
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    write(oldIni, "old");
    { auto env = Acquire<TZeqSingle>(); }
    // The first run moves the old file to the program folder.
    EXPECT_FALSE(QFile::exists(oldIni));
    EXPECT_EQ(read(newIni), "old");

    write(oldIni, "older");
    { auto env = Acquire<TZeqSingle>(); }
    EXPECT_FALSE(QFile::exists(oldIni));
    // On the next run the old file is removed but the existing new file keeps its content, so
    // "older" is discarded.
    EXPECT_EQ(read(newIni), "old");
}

TEST_F(EnvironmentTest, MissingSharedDataFolderFailsTheAcquisition)
{
    ASSERT_TRUE(QDir(zeq + "/ZEQ Designer").removeRecursively());
    try {
        auto env = Acquire<TZeqSingle>();
        ADD_FAILURE() << "set up without its parameter store";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("Local.sqlite")) << e.Message().toStdString();
    }
    EXPECT_TRUE(RegisteredSingletonClassNames().empty());
    // The logger existed, so the partly built session is closed.
    const auto sessions = Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // Only the finish row is there: no start or computer name had been logged before the failure.
    EXPECT_EQ(sessions.begin()->second, QStringList{"Application Finish"});
}

TEST_F(EnvironmentTest, FaultySessionWritesNoFinishButFreesItsMembers)
{
    bool checkerFreed = false;
    RegisterEnvironmentStage(
        TEnvironmentStage::InternetChecker, [](TZeqSingle&) {},
        [&](TZeqSingle& env) { checkerFreed = env.dmZeqLogging() == nullptr; });
    {
        auto env = Acquire<TZeqSingle>();
        // A session marked faulty is closed without Application Finish.
        env->SetZEQErrorsFound(true);
    }
    EXPECT_TRUE(checkerFreed);
    const auto sessions = Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.begin()->second, (QStringList{"Application Start", "Computer Name"}));
}

TEST_F(EnvironmentTest, StagesRunAtTheirPlacesAndTearDownInReverse)
{
    std::vector<std::string> seen;
    const auto record = [&](const char* name) {
        return [&seen, name](TZeqSingle& env) {
            seen.push_back(std::string(name) + (env.ProgramLogsPath().isEmpty() ? "" : " paths") +
                           (env.dmZeqLogging() ? " logger" : "") + (env.LocalData() ? " local" : "") +
                           (env.ZeqSAP10() ? " settings" : ""));
        };
    };
    RegisterEnvironmentStage(TEnvironmentStage::InternetChecker, record("+checker"), record("-checker"));
    RegisterEnvironmentStage(TEnvironmentStage::SystemInformation, record("+sysinfo"), record("-sysinfo"));
    RegisterEnvironmentStage(TEnvironmentStage::ReferenceTables, record("+tables"), record("-tables"));
    RegisterComputerNameSource([](TZeqSingle&) { return QStringLiteral("WORKGROUP"); });
    { auto env = Acquire<TZeqSingle>(); }
    // Trace: checker runs before paths exist, sysinfo after paths, tables after logger and
    // parameter store; settings appear at no stage. Tear-down is reverse, and by the checker's
    // turn logger and parameter store are gone.
    EXPECT_EQ(seen, (std::vector<std::string>{"+checker", "+sysinfo paths", "+tables paths logger local",
                                              "-tables paths logger local", "-sysinfo paths logger local",
                                              "-checker paths"}));
    // The registered source replaces the host name in the Computer Name row.
    EXPECT_EQ(Rows().at(1).Detail, "WORKGROUP");
}

TEST_F(EnvironmentTest, FailingStageIsTornDownWithWhatWasBuilt)
{
    std::vector<std::string> seen;
    RegisterEnvironmentStage(
        TEnvironmentStage::InternetChecker, [&](TZeqSingle&) { seen.push_back("+checker"); },
        [&](TZeqSingle&) { seen.push_back("-checker"); });
    RegisterEnvironmentStage(
        TEnvironmentStage::SystemInformation, [](TZeqSingle&) { throw EInOutError("no system information"); },
        [&](TZeqSingle&) { seen.push_back("-sysinfo"); });
    RegisterEnvironmentStage(
        TEnvironmentStage::ReferenceTables, [&](TZeqSingle&) { seen.push_back("+tables"); },
        [&](TZeqSingle&) { seen.push_back("-tables"); });
    EXPECT_THROW(Acquire<TZeqSingle>(), EInOutError);
    // The failing stage's tear-down still runs, the stages after it never start, and the checker
    // is torn down last.
    EXPECT_EQ(seen, (std::vector<std::string>{"+checker", "-sysinfo", "-checker"}));
    EXPECT_TRUE(Rows().empty());  // no logger had been made
}

// Reference tables acquire the environment while they are built.
TEST_F(EnvironmentTest, NestedAcquisitionDuringSetUpSharesTheSession)
{
    TZeqSingle* nested = nullptr;
    RegisterEnvironmentStage(
        TEnvironmentStage::ReferenceTables,
        [&](TZeqSingle&) {
            // The nested acquisition returns the instance still being built, so its event joins
            // the same session.
            auto again = Acquire<TZeqSingle>();
            nested = again.get();
            LogEventMessage("Table built", "", eltInformation);
        },
        [](TZeqSingle&) { LogEventMessage("Tables freed", "", eltInformation); });
    {
        auto env = Acquire<TZeqSingle>();
        EXPECT_EQ(nested, env.get());
    }
    const auto sessions = Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // Tables freed comes after Application Finish yet in the same session: the tables stage is
    // torn down while the logger still exists.
    EXPECT_EQ(sessions.begin()->second, (QStringList{"Application Start", "Computer Name", "Table built",
                                                     "Application Finish", "Tables freed"}));
}

TEST_F(EnvironmentTest, CommonFolderNames)
{
    EXPECT_EQ(GetZeqCommonAppDataDirectory(), zeq + "/ZEQ Designer");
    ASSERT_TRUE(QDir(zeq).removeRecursively());
    EXPECT_EQ(GetZeqCommonAppDataDirectory(), zeq + "/ZEQ Designer");
    // Asking for the folder's name does not create it.
    EXPECT_FALSE(QDir(zeq).exists());  // names only
    EXPECT_EQ(GetZeqIniFileName(), zeq + "/Didaro.ini");
    // Asking for the settings file's name does create the ZEQ folder.
    EXPECT_TRUE(QDir(zeq).exists());
    qunsetenv("ZEQ_COMMON_APPDATA");
    // Without the variable: the build's default, the install's own <localstatedir>/lib.
    const QString installed = QStringLiteral(ZEQ_EXPECTED_COMMON_APPDATA);
    EXPECT_EQ(GetCommonAppDataDirectory(), installed);
    EXPECT_EQ(GetZeqCommonAppDataDirectory(), installed + "/ZEQ/ZEQ Designer");
}

TEST_F(EnvironmentTest, ExitClosesTheSessionStillHeld)
{
    // The static handle is released by the exit pass; second is never destroyed because exit does
    // not unwind the stack, yet Finish is written once.
    EXPECT_EXIT(
        {
            static TSingletonRef<TZeqSingle> held;
            held = Acquire<TZeqSingle>();
            auto second = Acquire<TZeqSingle>();
            second.get();
            LogEventMessage("Before exit", "", eltInformation);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent reads the log written by the child process.
    const auto sessions = Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.begin()->second,
              (QStringList{"Application Start", "Computer Name", "Before exit", "Application Finish"}));
}

}  // namespace

// Members go in a fixed order: heating table, session settings, fuel table,
// system information, logger, parameter store, internet checker.
TEST_F(EnvironmentTest, TearDownFreesTheMembersInItsOrder)
{
    std::vector<std::string> freed;
    TZeqSingle* environment = nullptr;
    // Each deleter notes which of the environment's own members are still there.
    const auto noting = [&](const char* name) {
        // The deleter gets the null pointer; it only records which members the environment still
        // holds at that moment.
        return [&freed, &environment, name](auto) {
            freed.push_back(std::string(name) + (environment->ZeqSAP10() ? " settings" : "") +
                            (environment->dmZeqLogging() ? " logger" : "") + (environment->LocalData() ? " local" : ""));
        };
    };
    RegisterEnvironmentStage(
        TEnvironmentStage::InternetChecker,
        [&](TZeqSingle& env) {
            environment = &env;
            // A shared_ptr made from a null pointer and a deleter still calls the deleter when its
            // last owner goes, so no real object is needed.
            env.SetCheckForInternet(std::shared_ptr<TCheckForInternet>(nullptr, noting("checker")));
        },
        [](TZeqSingle&) {});
    RegisterEnvironmentStage(
        TEnvironmentStage::SystemInformation,
        [&](TZeqSingle& env) {
            env.SetOCSystemInformation(std::shared_ptr<TOCSystemInformation>(nullptr, noting("sysinfo")));
        },
        [](TZeqSingle&) {});
    RegisterEnvironmentStage(
        TEnvironmentStage::ReferenceTables,
        [&](TZeqSingle& env) {
            env.SetFuelList(std::shared_ptr<TSap10FuelList>(nullptr, noting("fuels")));
            env.SetHeatingObjects(std::shared_ptr<TSAP10HeatingObjects>(nullptr, noting("heating")));
        },
        [](TZeqSingle&) {});
    { auto env = Acquire<TZeqSingle>(); }
    // Trace: heating goes while settings, logger and parameter store remain; fuels after settings;
    // sysinfo next; the checker last, after logger and parameter store.
    EXPECT_EQ(freed, (std::vector<std::string>{"heating settings logger local", "fuels logger local",
                                               "sysinfo logger local", "checker"}));
}
