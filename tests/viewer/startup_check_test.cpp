// Starts of the real program with each kind of portal, on the offscreen platform.
#include "childprogram.h"
#include "localportal.h"
#include "platform/sqlite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace zeq {
namespace {

struct TSession {
    std::string Guid;
    std::vector<std::string> Titles;
    std::vector<std::string> Details;
};

class StartupProductCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        QDir().mkpath(FDir.filePath("appdata/ZEQ/ZEQ Designer"));
        FEnvironment = QProcessEnvironment::systemEnvironment();
        FEnvironment.insert("XDG_STATE_HOME", FDir.filePath("state"));
        FEnvironment.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
        FEnvironment.insert("ZEQ_COMMON_APPDATA", FDir.filePath("appdata"));
        FEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    void TearDown() override
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }

    void Start(const QStringList& arguments = {})
    {
        FProcess.setProcessEnvironment(FEnvironment);
        FProcess.start(QStringLiteral(ZEQ_VIEWER_EXECUTABLE), arguments);
        ASSERT_TRUE(FProcess.waitForStarted());
    }

    // Asks the program to end as a session manager would, and expects a clean exit.
    void ExpectCleanQuit() { zeq::test::ExpectCleanQuit(FProcess); }

    QString DiagLog() const
    {
        QFile file(FDir.filePath("state/zeq/zeq-event-log-viewer.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The program's own log, by session in the order they began.
    std::vector<TSession> Sessions() const
    {
        std::vector<TSession> sessions;
        const QDir logs(FDir.filePath("appdata/ZEQ/zeq-event-log-viewer/Logs"));
        for (const QString& file : logs.entryList({"*.zeqlog"}, QDir::Files)) {
            auto db = OpenDatabase(logs.filePath(file), OpenMode::ExistingOnly);
            SQLite::Statement q(*db, "select SessionGuid, Title, Detail from Logs order by rowid");
            while (q.executeStep()) {
                const std::string guid = q.getColumn(0).getString();
                if (sessions.empty() || sessions.back().Guid != guid)
                    sessions.push_back({guid, {}, {}});
                sessions.back().Titles.push_back(q.getColumn(1).getString());
                sessions.back().Details.push_back(q.getColumn(2).getString());
            }
        }
        return sessions;
    }

    bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!done() && !deadline.hasExpired())
            QTest::qWait(50);
        return done();
    }

    int FinishedSessions() const
    {
        int finished = 0;
        for (const TSession& s : Sessions())
            finished += !s.Titles.empty() && s.Titles.back() == "Application Finish";
        return finished;
    }

    QTemporaryDir FDir;
    QProcessEnvironment FEnvironment;
    QProcess FProcess;
};

const std::vector<std::string> kEmptySession{"Application Start", "Computer Name", "Application Finish"};

TEST_F(StartupProductCheck, AContentPortalLeavesTheProbesAndTheAddressLookUpsSessions)
{
    test::TLocalPortal portal;
    portal.AddTo(FEnvironment);
    Start();
    ASSERT_TRUE(WaitFor([&] { return portal.Server().RequestCount(test::TLocalPortal::kProductCheckPath) == 1
                                      && FinishedSessions() == 3; }))
        << FProcess.readAllStandardError().toStdString();
    ExpectCleanQuit();
    const std::vector<TSession> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 3u);  // the internet check, then each of the two address look-ups
    for (const TSession& s : sessions)
        EXPECT_EQ(s.Titles, kEmptySession);
    EXPECT_FALSE(DiagLog().contains("Message shown")) << DiagLog().toStdString();
}

TEST_F(StartupProductCheck, AnOfferedUpdateIsLoggedInASessionOfItsOwn)
{
    test::TLocalPortal portal;
    portal.SetAnswer(200, R"({"ok":true,"updateVersion":"1.1","updateURL":"https://get.example/1.1"})");
    portal.AddTo(FEnvironment);
    Start();
    ASSERT_TRUE(WaitFor([&] { return FinishedSessions() == 4; })) << FProcess.readAllStandardError().toStdString();
    ExpectCleanQuit();
    const std::vector<TSession> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 4u);
    EXPECT_EQ(sessions[3].Titles,
              (std::vector<std::string>{"Application Start", "Computer Name", "Product Update Found",
                                        "Application Finish"}));
    EXPECT_EQ(sessions[3].Details[2], "https://get.example/1.1");
}

TEST_F(StartupProductCheck, WithNoPortalListeningNoInternetIsShownBeforeTheWindow)
{
    const QString closed = QStringLiteral("https://127.0.0.1:%1/").arg(test::ClosedPort());
    for (const char* name : {"ZEQ_PROBE_URL", "ZEQ_PORTAL_ROOT_URL"})
        FEnvironment.insert(name, closed);
    FEnvironment.insert("ZEQ_PORTAL_API_URL", closed + "api/");
    // A file the window would fail to read, with a crash report, once it is shown.
    const QString bad = FDir.filePath("bad.zeqlog");
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a log");
    }
    Start({bad});
    ASSERT_TRUE(WaitFor([&] { return DiagLog().contains("Message shown: No internet"); }))
        << DiagLog().toStdString();
    QTest::qWait(500);
    EXPECT_FALSE(DiagLog().contains("Crash report"));  // the window has not been shown
    ExpectCleanQuit();  // ending the session with the box up ends the program
    EXPECT_FALSE(DiagLog().contains("Crash report"));
    std::vector<TSession> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // The checker's background re-check may get its event in before the
    // session ends, or find the session already going and drop it.
    std::erase(sessions[0].Titles, std::string("Error connecting to internet"));
    EXPECT_EQ(sessions[0].Titles, kEmptySession);
}

TEST_F(StartupProductCheck, AnUnwritableLogFolderBringsUpTheFaultDialogAtStart)
{
    test::TLocalPortal portal;
    portal.AddTo(FEnvironment);
    // A file where the folder belongs: no one, root included, can write there.
    const QString logs = FDir.filePath("appdata/ZEQ/zeq-event-log-viewer/Logs");
    QDir().mkpath(QFileInfo(logs).path());
    {
        QFile blocker(logs);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Start();
    ASSERT_TRUE(WaitFor([&] { return DiagLog().contains("Environment faults shown: Error writing to folder " + logs); }))
        << DiagLog().toStdString();
    // Each build of the environment shows the dialog again; ending the
    // session closes whichever is up until the program has gone.
    const QDeadlineTimer deadline(20000);
    while (FProcess.state() == QProcess::Running && !deadline.hasExpired()) {
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGTERM);
        FProcess.waitForFinished(300);
    }
    ASSERT_EQ(FProcess.state(), QProcess::NotRunning);
    EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProcess.exitCode(), 0);
    EXPECT_FALSE(DiagLog().contains("Crash report")) << DiagLog().toStdString();
}

// The portal's bad answers: every start still comes to its window within the
// network's deadline, through the box of a failed check, with the session
// events alone and with its memory bounded.
struct TBadAnswer {
    const char* Name;
    test::TRoute Route;
    const char* Cause;  // what the developers' log says of the failure
};

void PrintTo(const TBadAnswer& c, std::ostream* out)
{
    *out << c.Name;
}

QByteArray Nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

test::TRoute JsonRoute(const QByteArray& body)
{
    return {test::TRoute::TMode::Answer, 200, body, {{"Content-Type", "application/json"}}};
}

class StartupBadAnswers : public StartupProductCheck, public ::testing::WithParamInterface<TBadAnswer> {
protected:
    // The program's peak resident size so far, in MiB.
    long PeakMiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(FProcess.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
        return -1;
    }
};

TEST_P(StartupBadAnswers, EndInTheBoxOfAFailedCheckWithinTheDeadline)
{
    const TBadAnswer& c = GetParam();
    test::TLocalPortal portal;
    test::TRoute route = c.Route;
    if (route.Body == "gzip bomb") {
        route.Body = test::Gzip(QByteArray(64 << 20, '['));
        route.Headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    }
    portal.Server().SetRoute(test::TLocalPortal::kProductCheckPath, route);
    portal.AddTo(FEnvironment);
    Start();
    // The network may hold the start 25 s; the rest is for a loaded machine.
    ASSERT_TRUE(WaitFor([&] { return DiagLog().contains("Message shown: "); }, 60000))
        << DiagLog().toStdString() << FProcess.readAllStandardError().toStdString();
    EXPECT_TRUE(DiagLog().contains("Message shown: Error occurred doing online checks")) << DiagLog().toStdString();
    const long peak = PeakMiB();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 400) << "MiB at the peak";
    ASSERT_TRUE(WaitFor([&] { return FinishedSessions() == 3; })) << DiagLog().toStdString();
    ExpectCleanQuit();
    // Sent once the box is answered (here: closed by the session's end).
    EXPECT_TRUE(DiagLog().contains(QLatin1String(c.Cause))) << DiagLog().toStdString();
    EXPECT_FALSE(DiagLog().contains("Crash report")) << DiagLog().toStdString();
    const std::vector<TSession> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 3u);  // the internet check, then each of the two address look-ups
    for (const TSession& s : sessions)
        EXPECT_EQ(s.Titles, kEmptySession);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupBadAnswers,
    ::testing::Values(
        TBadAnswer{"NestedTooDeep", JsonRoute(R"({"ok":true,"warnings":)" + Nested(200000) + "}"),
                   "nested more than 64 levels deep"},
        TBadAnswer{"NestedTooDeepInsideAWarning", JsonRoute(R"({"ok":true,"warnings":[)" + Nested(75000) + "]}"),
                   "nested more than 64 levels deep"},
        TBadAnswer{"NestedTooDeepInsideAnError", JsonRoute(R"({"ok":false,"errors":[)" + Nested(75000) + "]}"),
                   "nested more than 64 levels deep"},
        TBadAnswer{"NestedTooDeepAsOk", JsonRoute(R"({"ok":)" + Nested(75000) + "}"),
                   "nested more than 64 levels deep"},
        TBadAnswer{"NestedTooDeepAsTheUpdateAddress", JsonRoute(R"({"ok":true,"updateURL":)" + Nested(75000) + "}"),
                   "nested more than 64 levels deep"},
        TBadAnswer{"GzipBomb", JsonRoute("gzip bomb"), "is larger than 1048576 bytes"},
        TBadAnswer{"OneByteEveryFiveSeconds", {test::TRoute::TMode::Drip, 200, "", {}, 5000},
                   "the 25000 ms allowed for the network ran out"},
        TBadAnswer{"AnUpdateAddressThatIsNotAString", JsonRoute(R"({"ok":true,"updateURL":true})"),
                   "Value 'updateURL' is not a string: true"}),
    [](const ::testing::TestParamInfo<TBadAnswer>& info) { return std::string(info.param.Name); });


// Every warning of a long answer reaches the log, in order, in one session
// built for the answer, and the start goes on to the window.
TEST_F(StartupProductCheck, TwentyThousandWarningsAreStoredInOrderInOneSession)
{
    constexpr int kWarnings = 20000;
    QByteArray answer = R"({"ok":true,"warnings":[)";
    for (int i = 1; i <= kWarnings; ++i)
        answer += (i > 1 ? ",\"w" : "\"w") + QByteArray::number(i) + '"';
    test::TLocalPortal portal;
    portal.SetAnswer(200, answer + "]}");
    portal.AddTo(FEnvironment);
    Start();
    // Generous for a loaded machine; writing each warning on its own took minutes.
    ASSERT_TRUE(WaitFor([&] { return FinishedSessions() == 4; }, 90000))
        << FProcess.readAllStandardError().toStdString();
    ExpectCleanQuit();
    const std::vector<TSession> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 4u);
    const TSession& answered = sessions[3];
    ASSERT_EQ(answered.Titles.size(), kWarnings + 3u);
    EXPECT_EQ(answered.Titles.front(), "Application Start");
    EXPECT_EQ(answered.Titles[1], "Computer Name");
    EXPECT_EQ(answered.Titles.back(), "Application Finish");
    for (int i = 1; i <= kWarnings; ++i) {
        ASSERT_EQ(answered.Titles[i + 1], "Product Check Warning") << i;
        ASSERT_EQ(answered.Details[i + 1], "\"w" + std::to_string(i) + '"') << i;
    }
    EXPECT_FALSE(DiagLog().contains("Crash report")) << DiagLog().toStdString();
}

}  // namespace
}  // namespace zeq
