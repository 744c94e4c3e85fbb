// A program of the family run as a real process: one acquisition of the
// complete environment writes one complete session carrying the program's
// own version; with an unwritable log folder its fault dialog lists both
// faults and "Exit ZEQ" ends it with exit code 0. On one machine-wide folder,
// an administrator and two ordinary users start it in turn, each finding
// what the others made usable.
#include "app/model/eventsessionreader.h"
#include "logstore/zeqlogging.h"
#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeq;

namespace {

const QString kProgram = QStringLiteral(ZEQ_FAMILY_PROGRAM);

// Whether a user who is neither owner nor in the group may run `path`: every
// folder above it searchable by others, the file executable by them. (As
// root, access() says yes to everything.)
bool OthersMayRun(const QString& path)
{
    struct stat info {};
    QFileInfo at(path);
    if (::stat(at.absoluteFilePath().toLocal8Bit(), &info) != 0 || !(info.st_mode & S_IXOTH))
        return false;
    for (QDir folder = at.absoluteDir();; folder.cdUp()) {
        if (::stat(folder.absolutePath().toLocal8Bit(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
        if (folder.isRoot())
            return true;
    }
}
const QString kExe = QStringLiteral("zeq-family-test-program");

class FamilyProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString appdata = dir.path() + "/appdata";
    QString logs = appdata + "/ZEQ/" + kExe + "/Logs";

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(appdata + "/ZEQ/ZEQ Designer"));
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/home"));
    }

    // The program's log of this month: named after it, not after us.
    QString LogFile() const
    {
        return TdmZeqLogging(logs, QString()).GetCurrentFileName().replace(ExecutableBaseName() + "_", kExe + "_");
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZEQ_COMMON_APPDATA", appdata);
        env.insert("XDG_CONFIG_HOME", dir.path() + "/home");
        env.insert("XDG_STATE_HOME", dir.path() + "/home");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"ZEQ_PROBE_URL", "ZEQ_PORTAL_ROOT_URL"})
            env.insert(name, "https://127.0.0.1:1/");
        for (const char* name : {"ZEQ_PORTAL_API_URL", "ZEQ_TEST_PORTAL_API_URL"})
            env.insert(name, "https://127.0.0.1:1/api/");
        return env;
    }

    struct Run {
        int ExitCode;
        QString Output;
    };
    Run Start(QProcess& process, const QString& program = kProgram)
    {
        process.setProcessEnvironment(process.processEnvironment().isEmpty() ? Environment()
                                                                              : process.processEnvironment());
        process.start(program, {});
        EXPECT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }
};

TEST_F(FamilyProgramTest, OneAcquisitionWritesOneCompleteSessionWithTheProgramsOwnVersion)
{
    QProcess process;
    const Run run = Start(process);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, "product: ZEQ Family Test\nreleased\n");

    TLogSessionList sessions;
    GetEventSessions(LogFile(), sessions);
    ASSERT_EQ(sessions.size(), 1u);
    const TLogSession& session = *sessions.front();
    QStringList events;
    for (const auto& e : session.FEvents)
        events << e->Title() + "|" + (e->Title() == "Computer Name" ? "" : e->Detail());
    // Events of the same second may come back in any order.
    events.sort();
    EXPECT_EQ(events, (QStringList{"Application Finish|7.3.2.9", "Application Start|Version 7.3.2.9", "Computer Name|"}));
    EXPECT_NE(session.SessionStart(), NoSessionDate);
    EXPECT_NE(session.SessionEnd(), NoSessionDate);
    EXPECT_FALSE(QFile::exists(logs + "/ZEQTEMP.txt"));
}

TEST_F(FamilyProgramTest, UnwritableLogFolderListsBothFaultsAndExitEndsWithCodeZero)
{
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (::geteuid() == 0 && !nobody)
        GTEST_SKIP() << "running as root and there is no user nobody to run the program as";
    ASSERT_TRUE(QDir().mkpath(logs));
    for (const QString& folder : {dir.path(), appdata, appdata + "/ZEQ", appdata + "/ZEQ/ZEQ Designer",
                                  appdata + "/ZEQ/" + kExe, dir.path() + "/home"})
        ::chmod(folder.toLocal8Bit(), 0777);
    ::chmod(logs.toLocal8Bit(), 0555);
    if (nobody && !OthersMayRun(kProgram))
        GTEST_SKIP() << "the user nobody cannot reach the program in the build folder (a folder above it is closed to others)";

    QProcess process;
    QProcessEnvironment env = Environment();
    env.insert("ZEQ_TEST_PRESS_EXIT", "1");
    process.setProcessEnvironment(env);
    bool dropped = true;
    if (nobody) {
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(77);
        });
    }
    const Run run = Start(process);
    if (run.ExitCode == 77)
        dropped = false;
    if (!dropped)
        GTEST_SKIP() << "could not drop to the user nobody";
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output.toStdString(),
              ("Error writing to folder " + logs + "\nCannot write to log file " + LogFile() + "\n").toStdString());
}

// An account the test acts as: a user id with its own group and no other.
struct Account {
    const char* Name;
    uid_t Uid;
    gid_t Gid;
    mode_t Umask;
};

// A user id that no account and no group of this machine has: an ordinary
// user with no extra group, as plain as it gets.
std::optional<Account> UnusedAccount(const char* name, mode_t umask)
{
    for (uid_t id = 64000; id < 65000; ++id)
        if (!::getpwuid(id) && !::getgrgid(id))
            return Account{name, id, id, umask};
    return std::nullopt;
}

class SharedMachineTest : public FamilyProgramTest {
protected:
    // Starts the program as `user` (root when null) with its own home, and
    // says "Exit ZEQ" should the fault dialog come up, printing its list.
    Run StartAs(const Account* user)
    {
        const QString home = dir.path() + "/home-" + (user ? user->Name : "root");
        EXPECT_TRUE(QDir().mkpath(home));
        if (user) {
            EXPECT_EQ(::chown(QFile::encodeName(home).constData(), user->Uid, user->Gid), 0);
            ::chmod(QFile::encodeName(home).constData(), 0700);
        }
        QProcessEnvironment env = Environment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            env.insert(name, home);
        env.insert("ZEQ_TEST_PRESS_EXIT", "1");
        QProcess process;
        process.setProcessEnvironment(env);
        const Account account = user ? *user : Account{"root", 0, 0, 022};
        const bool drop = user != nullptr;
        process.setChildProcessModifier([account, drop] {
            ::umask(account.Umask);
            if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(account.Gid) != 0 || ::setuid(account.Uid) != 0))
                ::_exit(77);
        });
        return Start(process, program);
    }

    // The program where every user can run it: where it was built when
    // others may reach it there, else a copy with its data files in our
    // temporary folder.
    QString program = kProgram;
    bool PlaceProgramForEveryone()
    {
        if (OthersMayRun(kProgram))
            return true;
        const QString bin = dir.path() + "/bin";
        const QString from = QFileInfo(kProgram).absolutePath();
        if (!QDir().mkpath(bin))
            return false;
        for (const QString& name : {QFileInfo(kProgram).fileName(), QStringLiteral("HEATINGSAP10.TXT"),
                                    QStringLiteral("CONTROLSSAP10.TXT")})
            if (!QFile::copy(from + "/" + name, bin + "/" + name))
                return false;
        program = bin + "/" + QFileInfo(kProgram).fileName();
        ::chmod(QFile::encodeName(bin).constData(), 0755);
        ::chmod(QFile::encodeName(program).constData(), 0755);
        return OthersMayRun(program);
    }

    // As `user`, what a program that dies in the middle of a write leaves:
    // the log file part-written and its journal beside it.
    void CrashMidWriteAs(const Account& user)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(user.Gid) != 0 || ::setuid(user.Uid) != 0)
                std::_Exit(77);
            try {
                SQLite::Database db(LogFile().toStdString(), SQLite::OPEN_READWRITE);
                db.exec("PRAGMA cache_size = 1");  // spill: the file changes before the commit
                db.exec("BEGIN");
                SQLite::Statement insert(db, "insert into Logs (Title, SessionGuid, Detail, EventTime, EventType) "
                                                "values ('Crashed', '{CRASHED}', ?, '', 0)");
                for (int i = 0; i < 200; ++i) {
                    insert.bind(1, std::string(2000, 'x'));
                    insert.exec();
                    insert.reset();
                }
                std::_Exit(0);  // no commit, no rollback: the connection is never closed
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                std::_Exit(1);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
};

TEST_F(SharedMachineTest, AdministratorAndTwoUsersInTurnEachBuildTheEnvironmentWithoutAFault)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as an administrator and two other users needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "there is no user nobody to act as the first user";
    const Account first{"nobody", nobody->pw_uid, nobody->pw_gid, 077};
    const std::optional<Account> second = UnusedAccount("second", 022);
    if (!second)
        GTEST_SKIP() << "no free user id to act as the second user";
    // The machine-wide folders as the package makes them; the rest is left
    // to the programs.
    for (const QString& folder : {dir.path(), appdata})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    if (!PlaceProgramForEveryone())
        GTEST_SKIP() << "other users can reach neither the program in the build folder nor a copy in "
                     << dir.path().toStdString() << " (a folder above it is closed to others)";
    ::chmod(QFile::encodeName(appdata + "/ZEQ").constData(), 01777);
    ::chmod(QFile::encodeName(appdata + "/ZEQ/ZEQ Designer").constData(), 0777);

    const QString clean = "product: ZEQ Family Test\nreleased\n";
    const auto start = [&](const Account* user) {
        const Run run = StartAs(user);
        if (run.ExitCode == 77)
            ADD_FAILURE() << "could not drop to " << user->Name;
        EXPECT_EQ(run.ExitCode, 0) << (user ? user->Name : "root");
        EXPECT_EQ(run.Output.toStdString(), clean.toStdString()) << (user ? user->Name : "root");
    };
    start(nullptr);  // an administrator trying the program once
    start(&first);   // a user who keeps files private (umask 077)
    start(&*second);
    start(&first);

    // A settings file at its old place, left by the first user in the sticky
    // common folder: the second may copy it but not move it away.
    const QString oldIni = appdata + "/ZEQ/" + kExe + ".ini";
    {
        QFile file(oldIni);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Main]\nKept=1\n");
    }
    ASSERT_EQ(::chown(QFile::encodeName(oldIni).constData(), first.Uid, first.Gid), 0);
    start(&*second);
    QFile moved(appdata + "/ZEQ/" + kExe + "/" + kExe + ".ini");
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "[Main]\nKept=1\n");

    // The first user's program dies in the middle of a write; the second
    // user's start must roll its journal back and remove it.
    CrashMidWriteAs(first);
    ASSERT_TRUE(QFile::exists(LogFile() + "-journal"));
    start(&*second);
    EXPECT_FALSE(QFile::exists(LogFile() + "-journal"));

    TLogSessionList sessions;
    GetEventSessions(LogFile(), sessions);
    ASSERT_EQ(sessions.size(), 6u);
    for (const auto& session : sessions) {
        EXPECT_NE(session->SessionStart(), NoSessionDate) << session->SessionGUID().toStdString();
        EXPECT_NE(session->SessionEnd(), NoSessionDate) << session->SessionGUID().toStdString();
        for (const auto& e : session->FEvents)
            EXPECT_NE(e->Title(), "Crashed");
    }

    // An administrator closes the log folder: the user gets the fault dialog.
    ::chmod(QFile::encodeName(logs).constData(), 0755);
    const Run closed = StartAs(&*second);
    EXPECT_EQ(closed.ExitCode, 0);
    EXPECT_EQ(closed.Output.toStdString(),
              ("Error writing to folder " + logs + "\nCannot write to log file " + LogFile() + "\n").toStdString());
}

}  // namespace
