// A program of the family run as a real process: one acquisition of the
// complete environment writes one complete session carrying the program's
// own version; with an unwritable log folder its fault dialog lists both
// faults and "Exit ZEQ" ends it with exit code 0.
#include "app/model/eventsessionreader.h"
#include "logstore/zeqlogging.h"
#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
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
    Run Start(QProcess& process)
    {
        process.setProcessEnvironment(process.processEnvironment().isEmpty() ? Environment()
                                                                              : process.processEnvironment());
        process.start(kProgram, {});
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

}  // namespace
