#include "platform/thread.h"

#include "platform/errors.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace zeq {

namespace {

struct TQueuedCall {
    std::function<void()> Call;
    const void* Owner;
};

// One mutex and one condition for the whole layer: the queue, every thread's
// state and every Synchronize. Waiters re-check their own condition. Never
// destroyed: threads may still end while the program's statics go away.
struct TLayerState {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<TQueuedCall> Queue;
    bool WakePosted = false;
};

TLayerState& Layer()
{
    static TLayerState* state = new TLayerState;
    return *state;
}

// Asks the Qt event loop to drain the queue; false when there is no application.
bool WakeMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QMetaObject::invokeMethod(app, [] { ProcessMainThreadCalls(); }, Qt::QueuedConnection);
}

void WakeMainThreadOnce()
{
    if (!WakeMainThread()) {
        std::lock_guard lock(Layer().Mutex);
        Layer().WakePosted = false;  // let a later call try again, once an application exists
    }
}

}  // namespace

bool IsMainThread()
{
    return gettid() == getpid();
}

void QueueOnMainThread(std::function<void()> call, const void* owner)
{
    bool wake = false;
    {
        std::lock_guard lock(Layer().Mutex);
        Layer().Queue.push_back({std::move(call), owner});
        wake = !Layer().WakePosted;
        Layer().WakePosted = true;
    }
    Layer().Changed.notify_all();
    if (wake)
        WakeMainThreadOnce();
}

void RemoveMainThreadCalls(const void* owner)
{
    std::lock_guard lock(Layer().Mutex);
    std::erase_if(Layer().Queue, [owner](const TQueuedCall& c) { return c.Owner == owner; });
}

int ProcessMainThreadCalls()
{
    if (!IsMainThread())
        return 0;
    std::size_t pending;
    {
        std::lock_guard lock(Layer().Mutex);
        Layer().WakePosted = false;
        pending = Layer().Queue.size();  // calls queued while these run wait for the next round
    }
    int ran = 0;
    while (pending-- > 0) {
        std::function<void()> call;
        {
            std::lock_guard lock(Layer().Mutex);
            if (Layer().Queue.empty())
                break;
            call = std::move(Layer().Queue.front().Call);
            Layer().Queue.pop_front();
        }
        try {
            call();
        } catch (...) {
            // Leave the rest for the next round rather than losing it.
            bool wake = false;
            {
                std::lock_guard lock(Layer().Mutex);
                wake = !Layer().Queue.empty() && !Layer().WakePosted;
                Layer().WakePosted = Layer().WakePosted || wake;
            }
            if (wake)
                WakeMainThreadOnce();
            throw;
        }
        ++ran;
    }
    return ran;
}

TThread::TThread() = default;

TThread::~TThread()
{
    TerminateAndWait();
    RemoveMainThreadCalls(this);
}

void TThread::Start()
{
    std::unique_lock lock(Layer().Mutex);
    if (FRunning)
        throw EZeqError(QStringLiteral("The thread is already running"));
    if (FThread.joinable()) {
        // The previous run has ended; only its last instructions may still be running.
        lock.unlock();
        FThread.join();
        lock.lock();
    }
    FTerminated = false;
    FRunning = true;
    FFatalException = nullptr;
    FThread = std::thread(&TThread::Run, this);
    FThreadId = FThread.get_id();
}

void TThread::Run()
{
    {
        std::lock_guard lock(Layer().Mutex);  // Start has finished setting up
    }
    std::exception_ptr fatal;
    try {
        Execute();
    } catch (...) {
        fatal = std::current_exception();
    }
    {
        std::lock_guard lock(Layer().Mutex);
        FFatalException = fatal;
        FRunning = false;
    }
    Layer().Changed.notify_all();
    // Queued only now, so that the handler may start the thread again. WaitFor
    // joins before its last round of calls, so it still finds the handler.
    if (FOnTerminate)
        QueueOnMainThread([this] { FOnTerminate(); }, this);
}

void TThread::Terminate()
{
    {
        std::lock_guard lock(Layer().Mutex);
        FTerminated = true;
    }
    Layer().Changed.notify_all();
}

bool TThread::Terminated() const
{
    std::lock_guard lock(Layer().Mutex);
    return FTerminated;
}

bool TThread::Running() const
{
    std::lock_guard lock(Layer().Mutex);
    return FRunning;
}

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard lock(Layer().Mutex);
    return FFatalException;
}

void TThread::WaitFor()
{
    if (!FThread.joinable())
        return;
    if (IsCurrentThread())
        throw EZeqError(QStringLiteral("A thread cannot wait for itself"));
    if (IsMainThread()) {
        for (;;) {
            ProcessMainThreadCalls();
            std::unique_lock lock(Layer().Mutex);
            if (!FRunning)
                break;
            Layer().Changed.wait(lock, [this] { return !FRunning || !Layer().Queue.empty(); });
        }
    }
    FThread.join();
    if (IsMainThread())
        ProcessMainThreadCalls();  // the end handler, queued before the run ended
}

void TThread::TerminateAndWait()
{
    if (!FThread.joinable())
        return;
    Terminate();
    WaitFor();
}

bool TThread::Pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(Layer().Mutex);
    return !Layer().Changed.wait_for(lock, duration, [this] { return FTerminated; });
}

bool TThread::Synchronize(const std::function<void()>& call)
{
    enum class TState { Pending, Running, Done, Dropped };
    struct TSync {
        TState State = TState::Pending;
        std::exception_ptr Error;
    };
    auto sync = std::make_shared<TSync>();

    QueueOnMainThread(
        [this, sync, &call] {
            {
                std::lock_guard lock(Layer().Mutex);
                // Terminate is asked for on the main thread, so this test is decisive:
                // an owner tearing us down never sees the call run after that.
                if (sync->State != TState::Pending || FTerminated) {
                    sync->State = TState::Dropped;
                    return;
                }
                sync->State = TState::Running;
            }
            try {
                call();
            } catch (...) {
                sync->Error = std::current_exception();
            }
            {
                std::lock_guard lock(Layer().Mutex);
                sync->State = TState::Done;
            }
            Layer().Changed.notify_all();
        },
        this);

    std::unique_lock lock(Layer().Mutex);
    Layer().Changed.wait(lock, [&] {
        return sync->State == TState::Done || sync->State == TState::Dropped
            || (sync->State == TState::Pending && FTerminated);
    });
    if (sync->State != TState::Done) {
        sync->State = TState::Dropped;  // `call` goes out of scope; the queued entry must not use it
        return false;
    }
    if (sync->Error)
        std::rethrow_exception(sync->Error);
    return true;
}

}  // namespace zeq
