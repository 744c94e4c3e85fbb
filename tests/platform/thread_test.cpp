/*
 * Tests TThread, through a subclass that runs a lambda as its Execute. The fixture makes one
 * QCoreApplication for the whole suite, because end handlers and synchronized calls reach the main
 * thread through its queue. SpinUntil pumps the event loop until a condition holds. The tests
 * cover several behaviours: where the end handler runs, and that WaitFor on the main thread serves
 * queued calls. They also check that Terminate drops a synchronized call not yet started, that an
 * exception is kept as FatalException, that Pause ends early, that a thread can restart, and that
 * queued calls can be removed by token.
 */
#include "platform/errors.h"
#include "platform/thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace zeq;
using namespace std::chrono_literals;

namespace {

// Runs the given body as its Execute.
class TLambdaThread : public TThread {
public:
    explicit TLambdaThread(std::function<void(TLambdaThread&)> body) : FBody(std::move(body)) {}
    // Ends the thread before FBody and its captured locals of the test go away, even when an
    // assertion returns early.
    ~TLambdaThread() override { TerminateAndWait(); }
    using TThread::Pause;
    using TThread::Synchronize;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TLambdaThread&)> FBody;
};

class Thread : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "thread_test";
        static char* argv[] = {name, nullptr};
        // Static, so the application object is made once and lives for every test in the process.
        static QCoreApplication app(argc, argv);
    }

    // Lets the Qt event loop run until `done` holds (or a generous limit passes).
    static bool SpinUntil(const std::function<bool()>& done)
    {
        // The limit turns a handler that never runs into a failed test rather than a hang.
        QDeadlineTimer limit(10s);
        while (!done() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};

}  // namespace

TEST_F(Thread, EndHandlerRunsOnTheMainThreadFromTheEventLoop)
{
    std::atomic<bool> executed{false};
    // The handler's variables need no atomics, since the handler runs on the main thread; only the
    // worker's flag is atomic.
    bool handlerOnMain = false;
    int handlerRuns = 0;
    TLambdaThread thread([&](TLambdaThread&) { executed = !IsMainThread(); });
    thread.SetOnTerminate([&] {
        handlerOnMain = IsMainThread();
        ++handlerRuns;
    });
    thread.Start();
    // The end handler arrives through the event loop, so the test must spin it rather than sleep.
    ASSERT_TRUE(SpinUntil([&] { return handlerRuns == 1; }));
    EXPECT_TRUE(executed);
    EXPECT_TRUE(handlerOnMain);
    EXPECT_FALSE(thread.Running());
}

TEST_F(Thread, WaitForOnTheMainThreadRunsTheEndHandlerAndSynchronizedCalls)
{
    // The worker needs the main thread twice while the main thread waits for it:
    // without the wait serving the queue, this test would never end.
    std::vector<std::string> order;
    TLambdaThread thread([&](TLambdaThread& self) {
        // Synchronize returns true when the call was run on the main thread.
        EXPECT_TRUE(self.Synchronize([&] { order.push_back(IsMainThread() ? "sync on main" : "sync elsewhere"); }));
    });
    thread.SetOnTerminate([&] { order.push_back("end handler"); });
    thread.Start();
    thread.WaitFor();
    // The synchronized call runs before the end handler.
    EXPECT_EQ(order, (std::vector<std::string>{"sync on main", "end handler"}));
}

TEST_F(Thread, TerminateDropsASynchronizedCallThatHasNotStarted)
{
    std::atomic<bool> queued{false};
    std::atomic<int> syncResult{-1};
    bool callRan = false;
    bool handlerRan = false;
    TLambdaThread thread([&](TLambdaThread& self) {
        queued = true;
        syncResult = self.Synchronize([&] { callRan = true; }) ? 1 : 0;
    });
    thread.SetOnTerminate([&] { handlerRan = true; });
    thread.Start();
    while (!queued)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // let the call reach the queue; either order is tested safe
    // The pending call is dropped: it never runs, Synchronize returns false, and the end handler
    // still runs.
    thread.TerminateAndWait();
    EXPECT_FALSE(callRan);
    EXPECT_EQ(syncResult, 0);
    EXPECT_TRUE(handlerRan);
}

TEST_F(Thread, FailureOfExecuteIsKeptAndTheEndHandlerStillRuns)
{
    bool handlerRan = false;
    TLambdaThread thread([](TLambdaThread& self) {
        // The exception, thrown on the main thread inside the synchronized call, ends the run and
        // is kept as FatalException.
        self.Synchronize([] { throw EInOutError("log folder not writable"); });
    });
    thread.SetOnTerminate([&] { handlerRan = true; });
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(handlerRan);
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), EInOutError);
}

TEST_F(Thread, PauseEndsEarlyOnTerminate)
{
    std::atomic<bool> pausing{false};
    std::atomic<int> pauseResult{-1};
    TLambdaThread thread([&](TLambdaThread& self) {
        pausing = true;
        // Pause returns false when Terminate cut it short.
        pauseResult = self.Pause(std::chrono::hours(1)) ? 1 : 0;
    });
    thread.Start();
    while (!pausing)
        std::this_thread::sleep_for(1ms);
    thread.TerminateAndWait();  // would take an hour if Pause ignored Terminate
    EXPECT_EQ(pauseResult, 0);
    EXPECT_TRUE(thread.Terminated());
}

TEST_F(Thread, StartsAgainAfterItsRunHasEnded)
{
    std::atomic<int> runs{0};
    int handlerRuns = 0;
    std::atomic<bool> release{false};
    TLambdaThread thread([&](TLambdaThread&) {
        ++runs;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    thread.SetOnTerminate([&] { ++handlerRuns; });
    thread.Start();
    // Starting a thread that is still running throws EZeqError.
    EXPECT_THROW(thread.Start(), EZeqError);  // still running
    release = true;
    thread.WaitFor();
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(handlerRuns, 2);
    // A run that ends on its own leaves Terminated false.
    EXPECT_FALSE(thread.Terminated());
}

TEST_F(Thread, RemovedCallsNeverRun)
{
    int token = 0;
    bool ran = false;
    // The token's address tags the queued call, so RemoveMainThreadCalls can take out just the
    // calls queued under that tag.
    QueueOnMainThread([&] { ran = true; }, &token);
    RemoveMainThreadCalls(&token);
    // Neither direct processing nor the event loop runs a removed call.
    ProcessMainThreadCalls();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
