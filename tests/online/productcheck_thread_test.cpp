// The variants that send from a worker thread.
#include "online/productcheck.h"

#include "environment/seriouserror.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/registry.h"

#include "portalfixture.h"

using namespace zeq;
using namespace zeq::test;
using namespace std::chrono_literals;

namespace {

using ThreadedCheck = PortalTest;

// A 204 is neither a success nor an error status. The check keeps the code, writes no event at
// all, and leaves only a line in the diagnostic log.
TEST_F(ThreadedCheck, AnAnswerOfAnotherStatusIsOnlyADiagnosticMessage)
{
    Answer(204, "");
    TZEQ_Portal_Product_Check check;
    check.DoProductCheckInThread();
    // The results below are only complete once no worker is running. A false result from SpinUntil
    // fails the test here, so the test never reads results that are still being written.
    ASSERT_TRUE(SpinUntil([&] { return check.ThreadsRunning() == 0; }));
    EXPECT_EQ(check.ResponseCode(), 204);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(DiagLog().contains("Product Check Response code 204")) << DiagLog().toStdString();
}

TEST_F(ThreadedCheck, AnErrorStatusLogsTheFailureAndReportsTheUnchangedStatus)
{
    Answer(500, R"({"ok":false})");
    TZEQ_Portal_Product_Check check;
    check.DoProductCheckInThread();
    ASSERT_TRUE(SpinUntil([&] { return check.ThreadsRunning() == 0; }));
    // The 500 answer does not reach ResponseCode, which stays at 0. The diagnostic line therefore
    // also shows 0 and not 500.
    EXPECT_EQ(check.ResponseCode(), 0);
    const std::vector<TEventRow> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Title, "EIdHTTPProtocolException Running Product Check");
    // rfind with a start of 0 tests for a prefix. The title must begin with the status line, and
    // any reason phrase may follow it.
    EXPECT_EQ(events[1].Title.rfind("HTTP/1.1 500 ", 0), 0u) << events[1].Title;
    EXPECT_EQ(events[1].Type, 3);
    EXPECT_TRUE(DiagLog().contains("Product Check Response code 0")) << DiagLog().toStdString();
}

TEST_F(ThreadedCheck, AnAnswerIsInterpretedOnTheMainThreadWhileTheMainThreadHoldsTheEnvironment)
{
    Answer(200, R"({"ok":false,"warnings":["w"]})");
    auto held = Acquire<TZeqSingle>();  // as an open About box does
    // The session is read while the main thread holds the environment. This lets the loop at the
    // end show that the worker's events joined this same session and did not open a new one.
    const std::string session = held->SessionGuid().toStdString();
    TZEQ_Portal_Product_Check check;
    check.DoProductCheckInThread();
    ASSERT_TRUE(SpinUntil([&] { return check.ThreadsRunning() == 0; }));
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 1);
    EXPECT_EQ(check.ResponseCode(), 200);
    EXPECT_FALSE(check.OK());
    const std::vector<TEventRow> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Title, "Product Check failed");
    EXPECT_EQ(events[1].Title, "Product Check Warning");
    for (const TEventRow& e : events)
        EXPECT_EQ(e.SessionGuid, session);  // one session: the worker's look-ups joined it
}

TEST_F(ThreadedCheck, AFailureRaisedOnTheWorkerBecomesAnEvent)
{
    // Short limits make the hanging route time out quickly. The timeout is raised on the worker
    // and must come back as a single event whose detail starts with the read-timeout text.
    ScopedHttpLimitsOverride limits(ShortLimits());
    FServer->SetRoute("/api/productcheck", {TRoute::TMode::Hang, 200, "", {}});
    TZEQ_Portal_Product_Check check;
    check.DoProductCheckInThread();
    ASSERT_TRUE(SpinUntil([&] { return check.ThreadsRunning() == 0; }));
    const std::vector<TEventRow> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Title, "Product Check Response error");
    EXPECT_EQ(events[0].Detail.rfind("Thread Exception Read timed out", 0), 0u) << events[0].Detail;
    EXPECT_TRUE(DiagLog().contains("Product Check Response error Thread Exception Read timed out"));
}

TEST_F(ThreadedCheck, FreeingTheCheckWaitsForTheWorkerAndItsEndHandler)
{
    // The block below destroys the check right after starting two workers. The request count and
    // the two "failed" events after it can only be there if destruction waited for both workers
    // and for their end handlers.
    FServer->SetRoute("/api/productcheck", {TRoute::TMode::Answer, 200, R"({"ok":false})", {}, 300});
    {
        TZEQ_Portal_Product_Check check;
        check.DoProductCheckInThread();
        check.DoProductCheckInThread();  // two at once, each with its own answer
    }
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 2);
    int failed = 0;
    for (const TEventRow& e : Events())
        failed += e.Title == "Product Check failed";
    EXPECT_EQ(failed, 2);
}

TEST_F(ThreadedCheck, TheDailyVariantRecordsTheRunAndLeavesTheAnswerToTheEndHandler)
{
    ScopedClockOverride clock([] { return EncodeDateTime(2026, 3, 9, 8, 0, 0); });
    Answer(200, R"({"ok":true,"updateURL":"https://get/9"})");
    TZEQ_Portal_Product_Check check;
    check.DoDailyProductCheckInThread();
    // Both the date of the run and the version in the registry are checked before waiting for the
    // worker. The daily variant records them as it starts, not when the answer arrives. Only the
    // date part is kept, so the fixed clock's hour is dropped.
    EXPECT_EQ(check.LastProductCheck(), EncodeDate(2026, 3, 9));
    EXPECT_EQ(TRegistryIniFile("Software\\Quarn\\Product Checks").ReadString("ZEQ Event Log Viewer",
                                                                            "LastProductVersion", ""),
              "1.0.1.0");
    ASSERT_TRUE(SpinUntil([&] { return check.ThreadsRunning() == 0; }));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].Title, "Product Update Found");

    // A second daily check under the same clock finds today's run already recorded. It starts no
    // worker, and the request count stays at 1.
    TZEQ_Portal_Product_Check again;
    again.DoDailyProductCheckInThread();
    EXPECT_EQ(again.ThreadsRunning(), 0);
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 1);
}

TEST_F(ThreadedCheck, AFaultDialogAskedForByTheWorkersSetUpIsShownOnTheMainThread)
{
    // A file where the log folder belongs: every build of the environment has faults to show.
    const QString logs = FHome.filePath("appdata/ZEQ/" + ExecutableBaseName() + "/Logs");
    // Creating the parent folders first and then a plain file at the log folder's path makes it
    // impossible to create that folder. This is what makes every build of the environment produce
    // faults.
    QDir().mkpath(QFileInfo(logs).path());
    QFile(logs).open(QIODevice::WriteOnly);
    std::atomic<int> shown{0};
    std::atomic<int> offMain{0};
    // The presenter counts each dialog and each one asked for off the main thread. It answers
    // Continue so the build goes on and the check still completes.
    const TSeriousErrorPresenter previous = SetSeriousErrorPresenter([&](const QString&) {
        ++shown;
        offMain += !IsMainThread();
        return TSeriousErrorChoice::Continue;
    });
    Answer(200, R"({"ok":true})");
    {
        TZEQ_Portal_Product_Check check;
        check.DoProductCheckInThread();
        const int before = shown.load();  // the internet check's build, on this thread
        ASSERT_TRUE(SpinUntil([&] { return check.ThreadsRunning() == 0; }));
        EXPECT_EQ(shown.load() - before, 2);  // the worker's two address look-ups
        EXPECT_TRUE(check.OK());
    }
    // The previous presenter is put back before the last checks. An offMain of 0 then shows that
    // every fault from the worker's look-ups was shown on the main thread.
    SetSeriousErrorPresenter(previous);
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 1);
}

// Whatever the plain variant does with an answer, the threaded one writes the
// same events, and what the plain one raises ends in the developers' log.
struct TBadAnswer {
    // Name also becomes the generated test name, through the name generator at the end of
    // INSTANTIATE_TEST_SUITE_P. Arrange prepares the server or the environment for the case.
    const char* Name;
    std::function<void(THttpsServer&)> Arrange;
    const char* Logged;  // what the developers' log must say of it
};

// googletest finds this overload by argument lookup, so a failing case prints its name instead of
// raw bytes.
void PrintTo(const TBadAnswer& c, std::ostream* out)
{
    *out << c.Name;
}

class ThreadedBadAnswers : public PortalTest, public ::testing::WithParamInterface<TBadAnswer> {};

// The lambda captures status, body and type by value, so the closure stays valid after ApiAnswer
// returns. The default type makes the body look like JSON.
std::function<void(THttpsServer&)> ApiAnswer(int status, QByteArray body, QByteArray type = "application/json")
{
    return [=](THttpsServer& s) {
        s.SetRoute("/api/productcheck", {TRoute::TMode::Answer, status, body, {{"Content-Type", type}}});
    };
}

// The plain check runs first and anything it throws is swallowed. The threaded check then runs
// against the same answer, and its events are appended after the plain ones. For example, if the
// plain run wrote 2 events, the log ends with 4, and all[2] and all[3] must match plainEvents[0]
// and plainEvents[1] in order.
TEST_P(ThreadedBadAnswers, WriteTheEventsOfThePlainVariantAndRaiseNothing)
{
    const TBadAnswer& c = GetParam();
    ScopedHttpLimitsOverride limits(ShortLimits());
    c.Arrange(*FServer);
    {
        TZEQ_Portal_Product_Check plain;
        try {
            plain.DoProductCheck();
        } catch (const std::exception&) {
        }
    }
    const std::vector<TEventRow> plainEvents = Events();
    {
        TZEQ_Portal_Product_Check threaded;
        EXPECT_NO_THROW(threaded.DoProductCheckInThread());
        EXPECT_NO_THROW(SpinUntil([&] { return threaded.ThreadsRunning() == 0; }));
        EXPECT_EQ(threaded.ThreadsRunning(), 0);
    }
    const std::vector<TEventRow> all = Events();
    ASSERT_EQ(all.size(), 2 * plainEvents.size());
    for (std::size_t i = 0; i < plainEvents.size(); ++i) {
        const TEventRow& t = all[plainEvents.size() + i];
        EXPECT_EQ(t.Title, plainEvents[i].Title) << i;
        EXPECT_EQ(t.Type, plainEvents[i].Type) << i;
        if (t.Type != 3) {  // an exception's stack trace differs from thread to thread
            EXPECT_EQ(t.Detail, plainEvents[i].Detail) << i;
        }
    }
    // Whatever the parse failure was, its text must reach the diagnostic log even though the
    // threaded run raised nothing.
    EXPECT_TRUE(DiagLog().contains(QLatin1String(c.Logged))) << DiagLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadedBadAnswers,
    ::testing::Values(
        TBadAnswer{"HtmlWithOk", ApiAnswer(200, "<html>maintenance</html>", "text/html"),
                   "Value 'ok' not found"},
        TBadAnswer{"AnArray", ApiAnswer(200, R"([{"ok":true}])"), "Invalid class typecast"},
        TBadAnswer{"OkOfAnotherKind", ApiAnswer(200, R"({"ok":"yes"})"), "Value 'ok' is not a Boolean"},
        TBadAnswer{"AnUpdateAddressOfAnotherKind", ApiAnswer(200, R"({"ok":false,"warnings":["w"],"updateURL":true})"),
                   "Value 'updateURL' is not a string: true"},
        TBadAnswer{"NestedTooDeep", ApiAnswer(200, R"({"ok":true,"warnings":)" + QByteArray(100000, '[') + "}"),
                   "nested more than 64 levels deep"},
        TBadAnswer{"AnErrorStatusWithHtml", ApiAnswer(500, "<html>down</html>", "text/html"),
                   "Product Check Response code 0"},
        TBadAnswer{"ASocketFailure",
                   [](THttpsServer&) {
                       // Pointing the portal address at a closed local port makes the connection
                       // itself fail. No answer is ever read.
                       qputenv("ZEQ_PORTAL_API_URL",
                               QStringLiteral("https://127.0.0.1:%1/api/").arg(ClosedPort()).toLatin1());
                   },
                   "Product Check Response code 0"}),
    [](const ::testing::TestParamInfo<TBadAnswer>& info) { return std::string(info.param.Name); });

TEST_F(ThreadedCheck, TwoWorkersWhoseAnswersCannotBeReadEndWithoutRaising)
{
    // Both workers get the same unreadable HTML answer. Destroying the check at the end of the
    // block waits for both of them.
    FServer->SetRoute("/api/productcheck", {TRoute::TMode::Answer, 200, "<html>maintenance</html>", {}, 200});
    EXPECT_NO_THROW({
        TZEQ_Portal_Product_Check check;
        check.DoProductCheckInThread();
        check.DoProductCheckInThread();
    });
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 2);
    // Each worker logs its parse failure under the "Product check answer" heading, followed on the
    // next line by the exception. Neither failure becomes an event.
    EXPECT_EQ(DiagLog().count("Product check answer\nException"), 2) << DiagLog().toStdString();
    EXPECT_TRUE(Events().empty());
}

}  // namespace
