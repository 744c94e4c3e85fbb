// The real program, started as a user would, on the offscreen platform.
#include "childprogram.h"
#include "localportal.h"
#include "viewerfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>

namespace zeq {
namespace {

// Runs the built viewer as a child process in a temporary folder and checks its diagnostic log and
// exit. SetUp points the state, config and common-appdata folders into that folder, creates the
// designer folder, adds a local portal and selects the offscreen platform. Start uses the
// environment SetUp built, so it must come after it. DiagLog reads the log from the redirected
// state folder, and TearDown kills any child still running.
class ViewerProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), FDir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("ZEQ_COMMON_APPDATA"), FDir.filePath(QStringLiteral("appdata")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("config")));
        QDir().mkpath(FDir.filePath(QStringLiteral("appdata/ZEQ/ZEQ Designer")));
        // The start-up product check finds a portal that is content.
        FPortal.AddTo(env);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FProcess.setProcessEnvironment(env);
    }
    void TearDown() override
    {
        // An assertion that fails before ExpectCleanQuit leaves the child running; killing it here
        // and waiting stops it outliving the temporary folder.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }

    QString DiagLog() const
    {
        QFile file(FDir.filePath(QStringLiteral("state/zeq/zeq-event-log-viewer.log")));
        // A log not yet written reads as empty, so callers can poll contains() without checking
        // that the file exists.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void Start(const QString& file)
    {
        FProcess.start(QStringLiteral(ZEQ_VIEWER_EXECUTABLE), {QStringLiteral("-platform"), QStringLiteral("offscreen"), file});
        ASSERT_TRUE(FProcess.waitForStarted());
    }

    // Asks the program to end as a session manager would, and expects a clean exit.
    void ExpectCleanQuit() { zeq::test::ExpectCleanQuit(FProcess); }

    QTemporaryDir FDir;
    test::TLocalPortal FPortal;
    QProcess FProcess;
};

TEST_F(ViewerProgramTest, RunsOnALogFileAndQuitsCleanlyWhenAsked)
{
    const QString log = FDir.filePath(QStringLiteral("good.zeqlog"));
    test::WriteLogFile(log, test::FourSessions());
    Start(log);
    // A fixed wait gives the program time to load the file, so a crash while loading would show in
    // the log before the quit.
    QTest::qWait(1500);
    ExpectCleanQuit();
    EXPECT_FALSE(DiagLog().contains(QStringLiteral("Crash report")));
}

TEST_F(ViewerProgramTest, AFileThatCannotBeReadGivesACrashReportNamingItAndTheProgramGoesOn)
{
    const QString bad = FDir.filePath(QStringLiteral("bad.zeqlog"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a log");
    }
    Start(bad);
    const QDeadlineTimer deadline(10000);
    // Polls every 50 ms for up to 10 s, because the report is written some time after start.
    while (!DiagLog().contains(QStringLiteral("Crash report")) && !deadline.hasExpired())
        QTest::qWait(50);
    const QString report = DiagLog();
    EXPECT_TRUE(report.contains(QStringLiteral("Crash report")));
    // The report must name the unreadable file by its full path.
    EXPECT_TRUE(report.contains(bad));
    ExpectCleanQuit();
}

}  // namespace
}  // namespace zeq
