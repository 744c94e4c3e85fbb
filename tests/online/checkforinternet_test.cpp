#include "online/checkforinternet.h"

#include "environment/zeqsingle.h"
#include "logstore/notifications.h"
#include "platform/http.h"
#include "platform/messaging.h"
#include "platform/sqlite.h"

#include "httpsserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

using namespace zeq;
using namespace zeq::test;
using namespace std::chrono_literals;

namespace {

struct TLogLine {
    std::string Title;
    std::string Detail;
    std::string SessionGuid;
};

class CheckForInternet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "checkforinternet_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        sPkiDir = new QTemporaryDir;
        sPki = new TTestPki(sPkiDir->path());
        qputenv("SSL_CERT_FILE", sPki->CaFile().toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        delete sPki;
        delete sPkiDir;
    }

    void SetUp() override
    {
        ASSERT_TRUE(FAppData.isValid());
        QDir().mkpath(FAppData.path() + "/ZEQ/ZEQ Designer");
        qputenv("ZEQ_COMMON_APPDATA", FAppData.path().toLocal8Bit());
        FServer = std::make_unique<THttpsServer>(*sPki);
        qputenv("ZEQ_PROBE_URL", FServer->Url("/probe").toLatin1());
        qputenv("ZEQ_PORTAL_ROOT_URL", FServer->Url("/portal").toLatin1());
        FSubscription = TMessageManager::DefaultManager().SubscribeToMessage<TInternetConnected>(
            [this](const void* sender, const TInternetConnected& m) {
                std::lock_guard lock(FMutex);
                FPublished.push_back({sender, m.Connected()});
            });
    }

    void TearDown() override
    {
        TMessageManager::DefaultManager().Unsubscribe(FSubscription);
        FServer.reset();
        qunsetenv("ZEQ_PROBE_URL");
        qunsetenv("ZEQ_PORTAL_ROOT_URL");
        qunsetenv("ZEQ_COMMON_APPDATA");
    }

    void Answer(const QByteArray& path, int status, const QByteArray& body, int delayMs = 0)
    {
        FServer->SetRoute(path, {TRoute::TMode::Answer, status, body, {}, delayMs});
    }

    // The values published so far, all of which must come from `sender`
    // (an address only: the checker may be gone).
    std::vector<bool> Published(std::uintptr_t sender)
    {
        std::lock_guard lock(FMutex);
        std::vector<bool> values;
        for (const auto& [who, connected] : FPublished) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(who), sender);
            values.push_back(connected);
        }
        return values;
    }

    // Lets the event loop run until `done` holds or a generous limit passes.
    static bool SpinUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer limit(20s);
        while (!done() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    std::vector<TLogLine> LogLines() const
    {
        std::vector<TLogLine> lines;
        QDir logs(FAppData.path() + "/ZEQ");
        for (const QString& folder : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir dir(logs.filePath(folder) + "/Logs");
            for (const QString& file : dir.entryList({"*.zeqlog"}, QDir::Files)) {
                auto db = OpenDatabase(dir.filePath(file), OpenMode::ExistingOnly);
                SQLite::Statement q(*db, "select Title, Detail, SessionGuid from Logs order by rowid");
                while (q.executeStep())
                    lines.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()});
            }
        }
        return lines;
    }

    int CountTitle(const std::string& title) const
    {
        int n = 0;
        for (const TLogLine& line : LogLines())
            n += line.Title == title;
        return n;
    }

    static QTemporaryDir* sPkiDir;
    static TTestPki* sPki;
    QTemporaryDir FAppData;
    std::unique_ptr<THttpsServer> FServer;
    TSubscriptionId FSubscription = 0;
    std::mutex FMutex;
    std::vector<std::pair<const void*, bool>> FPublished;
};

QTemporaryDir* CheckForInternet::sPkiDir = nullptr;
TTestPki* CheckForInternet::sPki = nullptr;

const std::string kErrorTitle = "Error connecting to internet";

}  // namespace

TEST_F(CheckForInternet, AddressesComeFromTheEnvironmentWithFixedDefaults)
{
    EXPECT_EQ(InternetProbeUrl(), FServer->Url("/probe"));
    EXPECT_EQ(PortalRootUrl(), FServer->Url("/portal"));
    qunsetenv("ZEQ_PROBE_URL");
    qunsetenv("ZEQ_PORTAL_ROOT_URL");
    for (const QString& url : {InternetProbeUrl(), PortalRootUrl()}) {
        EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
        EXPECT_TRUE(url.endsWith("/")) << url.toStdString();
    }
    EXPECT_NE(InternetProbeUrl(), PortalRootUrl());
}

// One probe against each kind of answer of the two targets.
struct TProbeCase {
    const char* Name;
    std::function<void(THttpsServer&)> Arrange;
    bool Expected;
    // Expected error lines; "%probe" and "%portal" stand for the targets' addresses.
    std::vector<QString> Lines;
    bool LinePrefixOnly;  // the exact text of a failure comes from the HTTP library
    int PortalRequests;
};

void PrintTo(const TProbeCase& c, std::ostream* out)
{
    *out << c.Name;
}

class HasInternet : public CheckForInternet, public ::testing::WithParamInterface<TProbeCase> {};

TEST_P(HasInternet, ProbesTheTargetsInOrder)
{
    const TProbeCase& c = GetParam();
    c.Arrange(*FServer);
    ScopedHttpLimitsOverride limits([] {
        THttpLimits l;
        l.ConnectTimeout = 1000ms;
        l.ReadTimeout = 1000ms;
        l.TotalTimeout = 3000ms;
        return l;
    }());
    TCheckThread thread;
    EXPECT_EQ(thread.HasInternet(), c.Expected);

    const QStringList errors = thread.Errors();
    ASSERT_EQ(errors.size(), static_cast<qsizetype>(c.Lines.size())) << errors.join("|").toStdString();
    for (std::size_t i = 0; i < c.Lines.size(); ++i) {
        QString want = c.Lines[i];
        want.replace("%probe", InternetProbeUrl()).replace("%portal", PortalRootUrl());
        if (c.LinePrefixOnly)
            EXPECT_TRUE(errors[qsizetype(i)].startsWith(want)) << errors[qsizetype(i)].toStdString();
        else
            EXPECT_EQ(errors[qsizetype(i)], want);
    }
    EXPECT_EQ(FServer->RequestCount("/portal"), c.PortalRequests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HasInternet,
    ::testing::Values(
        TProbeCase{"Reachable", [](THttpsServer& s) { s.SetRoute("/probe", {TRoute::TMode::Answer, 200, "<html/>", {}}); },
                   true, {}, false, 0},
        TProbeCase{"EmptyThenFallback",
                   [](THttpsServer& s) {
                       s.SetRoute("/probe", {TRoute::TMode::Answer, 200, "", {}});
                       s.SetRoute("/portal", {TRoute::TMode::Answer, 200, "portal", {}});
                   },
                   true, {"ZEQ cannot access %probe"}, false, 1},
        TProbeCase{"BothEmpty",
                   [](THttpsServer& s) {
                       s.SetRoute("/probe", {TRoute::TMode::Answer, 200, "", {}});
                       s.SetRoute("/portal", {TRoute::TMode::Answer, 200, "", {}});
                   },
                   false, {"ZEQ cannot access %probe", "ZEQ cannot access %portal"}, false, 1},
        TProbeCase{"NotFound", [](THttpsServer& s) { s.SetRoute("/portal", {TRoute::TMode::Answer, 200, "portal", {}}); },
                   false, {"Exception HTTP/1.1 404 Not Found"}, false, 0},
        TProbeCase{"RedirectedToContent",
                   [](THttpsServer& s) {
                       s.SetRoute("/probe", {TRoute::TMode::Answer, 301, "", {{"Location", "/home"}}});
                       s.SetRoute("/home", {TRoute::TMode::Answer, 200, "home", {}});
                   },
                   true, {}, false, 0},
        TProbeCase{"ConnectionRefused",
                   [](THttpsServer&) {
                       qputenv("ZEQ_PROBE_URL", QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort()).toLatin1());
                   },
                   false, {"Exception "}, true, 0},
        TProbeCase{"HungServer", [](THttpsServer& s) { s.SetRoute("/probe", {TRoute::TMode::Hang, 200, "", {}}); },
                   false, {"Exception Read timed out"}, true, 0}),
    [](const ::testing::TestParamInfo<TProbeCase>& info) { return std::string(info.param.Name); });

TEST_F(HasInternet, BadCertificateIsAFailedProbe)
{
    THttpsServer selfSigned(*sPki, TTestPki::TCert::SelfSigned);
    selfSigned.SetRoute("/", {TRoute::TMode::Answer, 200, "looks fine", {}});
    qputenv("ZEQ_PROBE_URL", selfSigned.Url("/").toLatin1());
    Answer("/portal", 200, "portal");
    TCheckThread thread;
    EXPECT_FALSE(thread.HasInternet());
    ASSERT_EQ(thread.Errors().size(), 1);
    EXPECT_TRUE(thread.Errors()[0].startsWith("Exception SSL certificate problem")) << thread.Errors()[0].toStdString();
    EXPECT_EQ(FServer->RequestCount("/portal"), 0);
}

TEST_F(CheckForInternet, ReachableAtFirstCheckPublishesNothingAndStartsNoWorker)
{
    Answer("/probe", 200, "up");
    TCheckForInternet checker;
    EXPECT_TRUE(checker.Check());
    EXPECT_TRUE(Published(reinterpret_cast<std::uintptr_t>(&checker)).empty());
    EXPECT_FALSE(checker.ThreadRunning());
    EXPECT_FALSE(checker.CheckThread().Running());
    EXPECT_TRUE(checker.CheckThread().Errors().isEmpty());
}

// The whole life of a checker through two outages.
TEST_F(CheckForInternet, OutagesRecheckInTheBackgroundAndLogOnce)
{
    Answer("/probe", 404, "gone");
    auto checker = std::make_unique<TCheckForInternet>();
    const auto sender = reinterpret_cast<std::uintptr_t>(checker.get());

    EXPECT_FALSE(checker->Check());
    EXPECT_EQ(Published(sender), std::vector<bool>{false});
    EXPECT_TRUE(checker->ThreadRunning());
    EXPECT_FALSE(checker->CurrentlyConnected());

    // The worker writes its one event after its first failed probe, with that probe's lines.
    ASSERT_TRUE(SpinUntil([&] { return CountTitle(kErrorTitle) == 1; }));
    for (const TLogLine& line : LogLines()) {
        if (line.Title == kErrorTitle) {
            EXPECT_EQ(line.Detail, "Exception HTTP/1.1 404 Not Found\r\n");
        }
    }

    // It keeps probing, about once a second, and writes nothing more.
    const int before = FServer->RequestCount("/probe");
    ASSERT_TRUE(SpinUntil([&] { return FServer->RequestCount("/probe") >= before + 2; }));
    EXPECT_EQ(CountTitle(kErrorTitle), 1);

    // A Check of our own meanwhile: no notification, no second worker.
    EXPECT_FALSE(checker->Check());
    EXPECT_EQ(Published(sender), std::vector<bool>{false});
    EXPECT_TRUE(checker->ThreadRunning());

    // The internet comes back: the worker's run ends and its end handler announces it.
    Answer("/probe", 200, "up");
    ASSERT_TRUE(SpinUntil([&] { return !checker->ThreadRunning(); }));
    EXPECT_EQ(Published(sender), (std::vector<bool>{false, true}));
    EXPECT_TRUE(checker->CurrentlyConnected());
    EXPECT_TRUE(checker->Check());
    EXPECT_EQ(Published(sender), (std::vector<bool>{false, true}));

    // A second outage starts the same worker again, which does not log again.
    Answer("/probe", 500, "down again");
    EXPECT_FALSE(checker->Check());
    EXPECT_EQ(Published(sender), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(checker->ThreadRunning());
    const int restarted = FServer->RequestCount("/probe");
    ASSERT_TRUE(SpinUntil([&] { return FServer->RequestCount("/probe") >= restarted + 2; }));
    EXPECT_EQ(CountTitle(kErrorTitle), 1);

    // Destroying it while the worker runs waits for the worker; its end handler has run.
    checker.reset();
    EXPECT_EQ(Published(sender), (std::vector<bool>{false, true, false, true}));
}

TEST_F(CheckForInternet, DestructionStopsAWorkerInTheMiddleOfAProbe)
{
    Answer("/probe", 404, "gone");
    // Limits long enough that only cancelling the request can end it in time.
    THttpLimits patient;
    patient.ConnectTimeout = std::chrono::hours(1);
    patient.ReadTimeout = std::chrono::hours(1);
    patient.TotalTimeout = std::chrono::hours(1);
    ScopedHttpLimitsOverride limits(patient);

    auto checker = std::make_unique<TCheckForInternet>();
    const auto sender = reinterpret_cast<std::uintptr_t>(checker.get());
    EXPECT_FALSE(checker->Check());
    FServer->SetRoute("/probe", {TRoute::TMode::Hang, 200, "", {}});
    // Wait until the worker sits in a probe that the server never answers.
    ASSERT_TRUE(SpinUntil([&] { return FServer->HangsStarted() > 0; }));
    checker.reset();  // hangs for an hour if the probe cannot be abandoned
    EXPECT_EQ(Published(sender), (std::vector<bool>{false, true}));
}

TEST_F(CheckForInternet, FailureToLogEndsTheWorkersRun)
{
    // Without the shared data folder the environment cannot be built, so the
    // worker's LogEventMessage raises.
    ASSERT_TRUE(QDir(FAppData.path() + "/ZEQ/ZEQ Designer").removeRecursively());
    Answer("/probe", 404, "gone");
    TCheckForInternet checker;
    EXPECT_FALSE(checker.Check());
    ASSERT_TRUE(SpinUntil([&] { return !checker.ThreadRunning(); }));
    EXPECT_TRUE(checker.CheckThread().FatalException());
    EXPECT_EQ(Published(reinterpret_cast<std::uintptr_t>(&checker)), (std::vector<bool>{false, true}));
    EXPECT_TRUE(checker.CurrentlyConnected());
}

TEST_F(CheckForInternet, CheckOverlappingAWorkerProbeKeepsWholeErrorLists)
{
    // Both probes fail with different lines depending on which target answers
    // slowly; a mixed list would show that they shared one list unsafely.
    Answer("/probe", 200, "", 50);
    Answer("/portal", 200, "", 50);
    TCheckForInternet checker;
    EXPECT_FALSE(checker.Check());
    const QStringList whole{QStringLiteral("ZEQ cannot access %1").arg(InternetProbeUrl()),
                            QStringLiteral("ZEQ cannot access %1").arg(PortalRootUrl())};
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(checker.Check());
        EXPECT_EQ(checker.CheckThread().Errors(), whole);
    }
    EXPECT_TRUE(checker.ThreadRunning());
    EXPECT_EQ(Published(reinterpret_cast<std::uintptr_t>(&checker)), std::vector<bool>{false});
}

// The environment builds, checks and frees its checker over and over while
// the checker's worker logs through that same environment from its thread.
TEST_F(CheckForInternet, EnvironmentCyclesWhileTheWorkerLogs)
{
    InstallInternetChecker();
    InstallInternetChecker();  // harmless twice
    Answer("/probe", 404, "gone");
    std::atomic<int> errorsSaved{0};
    const TSubscriptionId saved = TMessageManager::DefaultManager().SubscribeToMessage<TEventLogMessageSaved>(
        [&](const void*, const TEventLogMessageSaved& m) {
            if (m.ZEQ_EventLogType() == eltError)
                ++errorsSaved;
        });

    int waitedFor = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        auto environment = Acquire<TZeqSingle>();
        ASSERT_TRUE(environment->CheckForInternet());
        EXPECT_FALSE(environment->CheckForInternet()->Check());
        if (cycle % 4 == 0) {
            // Every fourth cycle holds on until the worker's event is in.
            const int target = ++waitedFor;
            ASSERT_TRUE(SpinUntil([&] { return errorsSaved.load() >= target; })) << "cycle " << cycle;
        }
        environment.Release();  // frees the checker while its worker may be logging
    }
    TMessageManager::DefaultManager().Unsubscribe(saved);

    const std::vector<TLogLine> lines = LogLines();
    int starts = 0, finishes = 0, errors = 0;
    for (const TLogLine& line : lines) {
        starts += line.Title == "Application Start";
        finishes += line.Title == "Application Finish";
        errors += line.Title == kErrorTitle;
    }
    // Every session the cycles opened was closed again, the worker's ones included.
    EXPECT_EQ(starts, finishes);
    EXPECT_GE(starts, 200);
    EXPECT_GE(errors, 50);
    EXPECT_LE(errors, 200);  // at most one per checker
}
