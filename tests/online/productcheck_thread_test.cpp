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

TEST_F(ThreadedCheck, AnAnswerOfAnotherStatusIsOnlyADiagnosticMessage)
{
    Answer(204, "");
    TZEQ_Portal_Product_Check check;
    check.DoProductCheckInThread();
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
    EXPECT_EQ(check.ResponseCode(), 0);
    const std::vector<TEventRow> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Title, "EIdHTTPProtocolException Running Product Check");
    EXPECT_EQ(events[1].Title.rfind("HTTP/1.1 500 ", 0), 0u) << events[1].Title;
    EXPECT_EQ(events[1].Type, 3);
    EXPECT_TRUE(DiagLog().contains("Product Check Response code 0")) << DiagLog().toStdString();
}

TEST_F(ThreadedCheck, AnAnswerIsInterpretedOnTheMainThreadWhileTheMainThreadHoldsTheEnvironment)
{
    Answer(200, R"({"ok":false,"warnings":["w"]})");
    auto held = Acquire<TZeqSingle>();  // as an open About box does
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
    EXPECT_EQ(check.LastProductCheck(), EncodeDate(2026, 3, 9));
    EXPECT_EQ(TRegistryIniFile("Software\\Quarn\\Product Checks").ReadString("ZEQ Event Log Viewer",
                                                                            "LastProductVersion", ""),
              "1.0.1.0");
    ASSERT_TRUE(SpinUntil([&] { return check.ThreadsRunning() == 0; }));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].Title, "Product Update Found");

    TZEQ_Portal_Product_Check again;
    again.DoDailyProductCheckInThread();
    EXPECT_EQ(again.ThreadsRunning(), 0);
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 1);
}

TEST_F(ThreadedCheck, AFaultDialogAskedForByTheWorkersSetUpIsShownOnTheMainThread)
{
    // A file where the log folder belongs: every build of the environment has faults to show.
    const QString logs = FHome.filePath("appdata/ZEQ/" + ExecutableBaseName() + "/Logs");
    QDir().mkpath(QFileInfo(logs).path());
    QFile(logs).open(QIODevice::WriteOnly);
    std::atomic<int> shown{0};
    std::atomic<int> offMain{0};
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
    SetSeriousErrorPresenter(previous);
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 1);
}

}  // namespace
