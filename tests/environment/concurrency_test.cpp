// Worker threads logging through the environment while the main thread
// builds and tears it down.
#include "app/model/eventsessionreader.h"
#include "environment/zeqsingle.h"
#include "logstore/zeqlogging.h"
#include "platform/process.h"

#include <QDir>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace zeq;
using namespace std::chrono_literals;

namespace {

// Aborts the test program when a scenario hangs, instead of waiting for the
// test runner's time-out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : FThread([this, limit] {
              std::unique_lock lock(FMutex);
              if (!FDone.wait_for(lock, limit, [this] { return FStop; })) {
                  std::fprintf(stderr, "deadlock: scenario still running after %llds\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FStop = false;
    std::thread FThread;
};

class ConcurrencyTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override
    {
        qputenv("ZEQ_COMMON_APPDATA", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/ZEQ/ZEQ Designer"));
    }
    void TearDown() override
    {
        UnregisterEnvironmentStage(TEnvironmentStage::InternetChecker);
        qunsetenv("ZEQ_COMMON_APPDATA");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString LogFile() const
    {
        return TdmZeqLogging(dir.path() + "/ZEQ/" + ExecutableBaseName() + "/Logs", QString()).GetCurrentFileName();
    }

    // Titles per session in the order written, keyed by session identifier.
    std::map<std::string, std::vector<std::string>> Sessions() const
    {
        std::map<std::string, std::vector<std::string>> out;
        SQLite::Database db(LogFile().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "select SessionGuid, Title from Logs order by rowid");
        while (q.executeStep())
            out[q.getColumn(0).getString()].push_back(q.getColumn(1).getString());
        return out;
    }

    // Every session opens with its start events and ends with its finish,
    // and holds no other start or finish.
    static void ExpectWellFormed(const std::map<std::string, std::vector<std::string>>& sessions)
    {
        for (const auto& [guid, titles] : sessions) {
            SCOPED_TRACE(guid);
            ASSERT_GE(titles.size(), 3u);
            EXPECT_EQ(titles.front(), "Application Start");
            EXPECT_EQ(titles[1], "Computer Name");
            EXPECT_EQ(titles.back(), "Application Finish");
            EXPECT_EQ(std::count(titles.begin(), titles.end(), "Application Start"), 1);
            EXPECT_EQ(std::count(titles.begin(), titles.end(), "Application Finish"), 1);
        }
    }
};

TEST_F(ConcurrencyTest, WorkerLogsWhileMainThreadBuildsAndTearsDown)
{
    Watchdog watchdog(120s);
    constexpr int kWorkerEvents = 150;
    constexpr int kMainRounds = 40;
    std::thread worker([] {
        for (int i = 0; i < kWorkerEvents; ++i)
            LogEventMessage("Worker", QString::number(i), eltInformation);
    });
    for (int i = 0; i < kMainRounds; ++i) {
        auto env = Acquire<TZeqSingle>();
        LogEventMessage("Main", QString::number(i), eltInformation);
        std::this_thread::sleep_for(1ms);
        env.Release();
    }
    worker.join();

    const auto sessions = Sessions();
    ExpectWellFormed(sessions);
    int mainEvents = 0;
    int workerEvents = 0;
    for (const auto& [guid, titles] : sessions) {
        const auto mains = std::count(titles.begin(), titles.end(), "Main");
        EXPECT_LE(mains, 1) << "two acquisitions of the main thread shared a session";
        mainEvents += static_cast<int>(mains);
        workerEvents += static_cast<int>(std::count(titles.begin(), titles.end(), "Worker"));
    }
    EXPECT_EQ(mainEvents, kMainRounds);
    // A worker event is dropped only while a tear-down holds the registry.
    EXPECT_GT(workerEvents, 0);
    EXPECT_LE(workerEvents, kWorkerEvents);
    EXPECT_TRUE(RegisteredSingletonClassNames().empty());
}

// The internet checker's case: the environment owns a worker that logs
// through it, and the tear-down waits for that worker to end.
TEST_F(ConcurrencyTest, TearDownWaitingForALoggingWorkerNeverDeadlocks)
{
    Watchdog watchdog(120s);
    struct Checker {
        std::atomic<bool> Stop{false};
        std::atomic<int> Logged{0};
        std::thread Worker;
    };
    std::atomic<int> checkersBuilt{0};
    RegisterEnvironmentStage(
        TEnvironmentStage::InternetChecker,
        [&](TZeqSingle& env) {
            ++checkersBuilt;
            auto checker = std::make_shared<Checker>();
            checker->Worker = std::thread([c = checker.get()] {
                while (!c->Stop) {
                    LogEventMessage("Probe", QString::number(c->Logged++), eltWarning);
                    std::this_thread::sleep_for(1ms);
                }
            });
            // The environment holds it type-erased, as it holds the real checker.
            env.SetCheckForInternet(std::shared_ptr<TCheckForInternet>(
                reinterpret_cast<TCheckForInternet*>(checker.get()), [checker](TCheckForInternet*) mutable {
                    checker->Stop = true;
                    checker->Worker.join();
                    checker.reset();
                }));
        },
        [](TZeqSingle& env) { env.SetCheckForInternet(nullptr); });

    constexpr int kRounds = 30;
    for (int i = 0; i < kRounds; ++i) {
        auto env = Acquire<TZeqSingle>();
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
        if (i % 3 == 0)
            LogEventMessage("Main", QString::number(i), eltInformation);
        env.Release();
    }
    EXPECT_EQ(checkersBuilt, kRounds);

    // One session per acquisition: a worker never built an environment of
    // its own, and never wrote after its session's finish.
    const auto sessions = Sessions();
    EXPECT_EQ(sessions.size(), static_cast<size_t>(kRounds));
    ExpectWellFormed(sessions);
    int probes = 0;
    for (const auto& [guid, titles] : sessions)
        probes += static_cast<int>(std::count(titles.begin(), titles.end(), "Probe"));
    EXPECT_GT(probes, 0) << "the workers never got to log";

    TLogSessionList read;
    GetEventSessions(LogFile(), read);
    EXPECT_EQ(read.size(), static_cast<size_t>(kRounds));
    EXPECT_TRUE(RegisteredSingletonClassNames().empty());
}


// A shared object other than the environment whose tear-down holds the
// registry for a while; nothing it does waits for a worker.
class TSlowToTearDown : public TSingleton {
public:
    static inline std::atomic<bool> TearingDown{false};

protected:
    void FinalizeInstance() override
    {
        TearingDown = true;
        std::this_thread::sleep_for(300ms);
        TearingDown = false;
        TSingleton::FinalizeInstance();
    }
};

TEST_F(ConcurrencyTest, WorkerEventIsStoredWhileAnotherSharedObjectIsTornDown)
{
    Watchdog watchdog(60s);
    auto slow = Acquire<TSlowToTearDown>();
    std::thread worker([] {
        while (!TSlowToTearDown::TearingDown)
            std::this_thread::sleep_for(1ms);
        LogEventMessage("Error connecting to internet", "Exception timed out", eltError);
    });
    slow.Release();
    worker.join();
    std::vector<std::string> titles;
    for (const auto& [guid, sessionTitles] : Sessions())
        titles.insert(titles.end(), sessionTitles.begin(), sessionTitles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Application Start", "Computer Name", "Error connecting to internet",
                                                "Application Finish"}));
}
}  // namespace
