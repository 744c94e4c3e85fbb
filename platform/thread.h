#pragma once
// Worker threads whose end is reported on the main thread.
//
// Calls for the main thread go through one process-wide queue. The Qt event
// loop drains it (when a QCoreApplication exists), and so does WaitFor on the
// main thread while it waits: a worker that needs the main thread (its end
// handler, Synchronize) can therefore always finish while the main thread
// waits for it.
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

namespace zeq {

bool IsMainThread();

// Queues a call for the main thread; `owner` tags it for RemoveMainThreadCalls.
void QueueOnMainThread(std::function<void()> call, const void* owner = nullptr);
// Drops the calls of `owner` that have not started yet.
void RemoveMainThreadCalls(const void* owner);
// Runs the calls queued so far; does nothing off the main thread. Returns how many ran.
int ProcessMainThreadCalls();

class TThread {
public:
    TThread();
    // A class whose Execute uses its own members must call TerminateAndWait in
    // its destructor: by the time this one runs, those members are gone.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Runs Execute on a new thread. Allowed again once the previous run has ended.
    void Start();
    void Terminate();
    bool Terminated() const;
    // Started and Execute has not yet returned.
    bool Running() const;
    // Blocks until the current run has ended. On the main thread it keeps
    // running queued main-thread calls, the end handler of this run included.
    void WaitFor();
    void TerminateAndWait();

    // Runs on the main thread after each run, whether Execute returned or raised.
    void SetOnTerminate(std::function<void()> handler) { FOnTerminate = std::move(handler); }
    // What Execute raised in the last run, if anything.
    std::exception_ptr FatalException() const;
    bool IsCurrentThread() const { return std::this_thread::get_id() == FThreadId; }

protected:
    virtual void Execute() = 0;

    // Sleeps up to `duration`; returns early, with false, when asked to terminate.
    bool Pause(std::chrono::milliseconds duration);
    // Runs `call` on the main thread and waits for it; what it raises is raised
    // here. Once the thread is asked to terminate, a call that has not started
    // is dropped and false is returned, so the owner can stop us safely.
    bool Synchronize(const std::function<void()>& call);

private:
    void Run();

    std::thread FThread;
    std::thread::id FThreadId;
    bool FTerminated = false;  // guarded by the layer's mutex
    bool FRunning = false;     // likewise
    std::exception_ptr FFatalException;
    std::function<void()> FOnTerminate;
};

}  // namespace zeq
