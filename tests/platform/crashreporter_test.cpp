/*
 * Tests how the crash reporter turns failures into reports. RunGuarded runs a callable and catches
 * whatever it throws, building a TCrashReport from the place, class, message and stack. The report
 * goes to the diagnostic log and to the presenter, whose TCrashAction decides whether the program
 * goes on or exits with code 1. Death tests cover silent mode, exceptions that reach
 * std::terminate and fatal signals, and then read the log the child process wrote. Further tests
 * cover the diagnostic log's file handling and default path, and the message recorder that
 * captures ShowMessage.
 */
#include "platform/crashreporter.h"
#include "platform/diaglog.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/process.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace zeq {
namespace {

QString ReadAll(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty string, so a missing log fails the contains checks instead
    // of throwing.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The throw sits in its own named function so the test can find that name in the recorded stack.
[[noreturn]] void RaiseDeep()
{
    throw EDatabaseError(QStringLiteral("/tmp/x.zeqlog: file is not a database"));
}

struct ThrowCase {
    const char* Name;
    std::function<void()> Raise;
    const char* ClassName;
    const char* Message;
};

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FLog = FDir.filePath(QStringLiteral("diag.log"));
        TDiagLog::SetFilePath(FLog);
        // The presenter records each report and returns FAction. A test sets FAction before
        // raising to choose what happens next.
        FPrevious = TCrashReporter::SetPresenter([this](const TCrashReport& report) {
            FReports.push_back(report);
            return FAction;
        });
    }
    // The previous presenter is put back so later tests do not report into this fixture's vector.
    void TearDown() override { TCrashReporter::SetPresenter(std::move(FPrevious)); }

    QTemporaryDir FDir;
    QString FLog;
    TCrashPresenter FPrevious;
    std::vector<TCrashReport> FReports;
    TCrashAction FAction = TCrashAction::Continue;
};

TEST_F(CrashReporterTest, ReportsNameClassMessageAndWhereOurErrorWasRaised)
{
    // The three cases cover the program's own error type, a standard exception, and a thrown int.
    // The int has no class, so the report names "unknown exception" and gives a fixed message.
    const std::vector<ThrowCase> cases = {
        {"own error", [] { RaiseDeep(); }, "EDatabaseError", "/tmp/x.zeqlog: file is not a database"},
        {"standard error", [] { throw std::out_of_range("index 7"); }, "std::out_of_range", "index 7"},
        {"not an exception class", [] { throw 42; }, "unknown exception",
         "An exception of a type that is not a std::exception was raised"},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clearing the list for each case means a size of 1 counts only this run's report.
        FReports.clear();
        RunGuarded("Open command", c.Raise);
        ASSERT_EQ(FReports.size(), 1u);
        const TCrashReport& report = FReports.front();
        EXPECT_EQ(report.Where, "Open command");
        EXPECT_EQ(report.ClassName, c.ClassName);
        EXPECT_EQ(report.Message, c.Message);
        EXPECT_TRUE(report.CanContinue);
        EXPECT_FALSE(report.StackTrace.empty());
        const std::string text = report.Text();
        EXPECT_NE(text.find(c.ClassName), std::string::npos);
        EXPECT_NE(text.find(c.Message), std::string::npos);
    }
    // Our own errors carry the stack of the throw, not of the handler.
    FReports.clear();
    RunGuarded("x", [] { RaiseDeep(); });
    EXPECT_NE(FReports.front().StackTrace.find("RaiseDeep"), std::string::npos) << FReports.front().StackTrace;
}

TEST_F(CrashReporterTest, WritesEveryReportToTheDiagnosticLog)
{
    RunGuarded("Open command", [] { RaiseDeep(); });
    const QString log = ReadAll(FLog);
    EXPECT_TRUE(log.contains(QStringLiteral("Crash report")));
    EXPECT_TRUE(log.contains(QStringLiteral("Where: Open command")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error class: EDatabaseError")));
    EXPECT_TRUE(log.contains(QStringLiteral("Message: /tmp/x.zeqlog: file is not a database")));
}

TEST_F(CrashReporterTest, FailureWhileAReportIsShownIsLoggedButNotShownAgain)
{
    // The presenter raises a second failure while the first is being shown. Only the first reaches
    // the presenter, and the second is only written to the log.
    TCrashReporter::SetPresenter([this](const TCrashReport& report) {
        FReports.push_back(report);
        // As a repaint inside the dialog's own event loop would.
        RunGuarded("paint", [] { throw std::runtime_error("second failure"); });
        return TCrashAction::Continue;
    });
    RunGuarded("first", [] { throw std::runtime_error("first failure"); });
    ASSERT_EQ(FReports.size(), 1u);
    EXPECT_EQ(FReports.front().Message, "first failure");
    EXPECT_TRUE(ReadAll(FLog).contains(QStringLiteral("Message: second failure")));
}

using CrashReporterDeathTest = CrashReporterTest;

TEST_F(CrashReporterDeathTest, CloseProgramEndsWithExitCodeOne)
{
    FAction = TCrashAction::CloseProgram;
    // EXPECT_EXIT runs the statement in a child process. Answering CloseProgram must end that
    // child with exit code 1.
    EXPECT_EXIT(RunGuarded("x", [] { throw std::runtime_error("boom"); }), ::testing::ExitedWithCode(1), "");
}

TEST_F(CrashReporterDeathTest, EndSilentlyEndsWithoutPresentingButLogs)
{
    EXPECT_EXIT(
        {
            TCrashReporter::SetPresenter([](const TCrashReport&) {
                std::fputs("PRESENTED", stderr);
                return TCrashAction::Continue;
            });
            TEndSilentlyScope silent;
            RunGuarded("x", [] { throw std::runtime_error("quietly"); });
            std::fputs("CONTINUED", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "^$");
    // The parent reads the log file the child wrote, which proves the report was logged before the
    // silent exit.
    EXPECT_TRUE(ReadAll(FLog).contains(QStringLiteral("Message: quietly")));
}

TEST_F(CrashReporterDeathTest, SilentScopeRestoresThePreviousMode)
{
    // Silent mode is off by default. The scope turns it on and puts back the earlier mode when it
    // ends.
    EXPECT_FALSE(TCrashReporter::EndSilently());
    {
        TEndSilentlyScope silent;
        EXPECT_TRUE(TCrashReporter::EndSilently());
    }
    EXPECT_FALSE(TCrashReporter::EndSilently());
}

TEST_F(CrashReporterDeathTest, ExceptionLeavingAnotherThreadIsReportedThenAborts)
{
    // An exception leaving a std::thread goes to std::terminate. The installed handler must log
    // it, write the message to stderr and then abort.
    EXPECT_EXIT(
        {
            TCrashReporter::Install();
            std::thread worker([] { throw EInOutError(QStringLiteral("worker failed")); });
            worker.join();
        },
        ::testing::KilledBySignal(SIGABRT), "worker failed");
    const QString log = ReadAll(FLog);
    EXPECT_TRUE(log.contains(QStringLiteral("Where: std::terminate")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error class: EInOutError")));
    EXPECT_TRUE(log.contains(QStringLiteral("The program cannot continue.")));
    // Exactly one report: the abort that follows must not add a signal report.
    EXPECT_FALSE(log.contains(QStringLiteral("Fatal signal report")));
}

TEST_F(CrashReporterDeathTest, FatalSignalWritesAReportAndEndsWithTheSignal)
{
    // A raised SIGSEGV must produce a signal report in the log, after which the child still dies
    // from that same signal.
    EXPECT_EXIT(
        {
            TCrashReporter::Install();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "SIGSEGV");
    const QString log = ReadAll(FLog);
    EXPECT_TRUE(log.contains(QStringLiteral("Fatal signal report")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error class: SIGSEGV")));
    EXPECT_TRUE(log.contains(QStringLiteral(" #0 0x")));
    EXPECT_TRUE(log.contains(QStringLiteral("r-xp")));
}

TEST(DiagLogTest, WritesExceptionsTextsAndFormattedMessages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/dir/diag.log"));
    // The path is under folders that do not exist yet. The reads below only succeed if setting the
    // path or writing created them.
    TDiagLog::SetFilePath(path);
    try {
        RaiseDeep();
    } catch (const std::exception& e) {
        TDiagLog::SendException(QStringLiteral("while opening"), e);
    }
    TDiagLog::Send(QStringLiteral("Portal answer"), QStringLiteral("{\"status\": 1}"));
    // 2.25 lies exactly halfway between 2.2 and 2.3 when shown with one decimal, so both roundings
    // are accepted below.
    TDiagLog::SendFmtMsg("{} events in {:.1f} s", 12, 2.25);
    const QString log = ReadAll(path);
    EXPECT_TRUE(log.contains(QStringLiteral("while opening\nException EDatabaseError: /tmp/x.zeqlog: file is not a database")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("RaiseDeep")));
    EXPECT_TRUE(log.contains(QStringLiteral("Portal answer\n{\"status\": 1}")));
    EXPECT_TRUE(log.contains(QStringLiteral("12 events in 2.2 s")) || log.contains(QStringLiteral("12 events in 2.3 s")));

    // A new path takes the later messages; the old file keeps what it had.
    const QString other = dir.filePath(QStringLiteral("other.log"));
    // Changing the path affects only later messages. The first file keeps what it has, and a
    // usable descriptor must exist afterwards.
    TDiagLog::SetFilePath(other);
    TDiagLog::SendMsg(QStringLiteral("later"));
    EXPECT_TRUE(ReadAll(other).contains(QStringLiteral("later")));
    EXPECT_FALSE(ReadAll(path).contains(QStringLiteral("later")));
    EXPECT_GE(TDiagLog::SignalSafeDescriptor(), 0);
}

TEST(DiagLogTest, DefaultFileFollowsXdgStateHome)
{
    qputenv("XDG_STATE_HOME", "/var/tmp/state");
    EXPECT_EQ(DefaultDiagLogFilePath(), QStringLiteral("/var/tmp/state/zeq/%1.log").arg(ExecutableBaseName()));
    // A relative value is not a valid base directory: the default applies.
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_TRUE(DefaultDiagLogFilePath().endsWith(QStringLiteral("/.local/state/zeq/%1.log").arg(ExecutableBaseName())));
    // Unsetting the variable keeps the override from reaching later tests.
    qunsetenv("XDG_STATE_HOME");
}

TEST(MessageSeamTest, RecorderTakesMessagesWithTheProgramNameAsTitleAndRestoresThePrevious)
{
    // Recorders nest. The inner one takes messages while it exists, and once it is gone the outer
    // one takes them again.
    TMessageRecorder outer;
    {
        TMessageRecorder inner;
        ShowMessage(QStringLiteral("Error occurred doing online checks"));
        EXPECT_EQ(inner.Messages(), QStringList{QStringLiteral("Error occurred doing online checks")});
        EXPECT_EQ(inner.Titles(), QStringList{ExecutableBaseName()});
    }
    ShowMessage(QStringLiteral("No internet"));
    EXPECT_EQ(outer.Messages(), QStringList{QStringLiteral("No internet")});
}

}  // namespace
}  // namespace zeq
