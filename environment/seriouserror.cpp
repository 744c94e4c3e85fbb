#include "environment/seriouserror.h"

#include "platform/crashreporter.h"
#include "platform/diaglog.h"
#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace zeq {

namespace {

std::mutex gPresenterLock;
TSeriousErrorPresenter gPresenter;
std::atomic<int> gPending{0};

TSeriousErrorChoice PresentHere(const QString& aErrors)
{
    TSeriousErrorPresenter presenter;
    {
        std::lock_guard lock(gPresenterLock);
        presenter = gPresenter;
    }
    if (!presenter) {
        std::fprintf(stderr, "%s", aErrors.toLocal8Bit().constData());
        TDiagLog::SendMsg(QStringLiteral("Environment faults: %1").arg(aErrors));
        return TSeriousErrorChoice::Continue;
    }
    TDiagLog::SendMsg(QStringLiteral("Environment faults shown: %1").arg(aErrors));
    // A failure while the list is up must not bring up a second dialog.
    TEndSilentlyScope silent;
    return presenter(aErrors);
}

// The main thread after "Exit ZEQ" on behalf of a worker: the worker holds
// the shared-object registry and runs the end-of-program pass itself, so the
// main thread must neither resume nor take part.
[[noreturn]] void ParkForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

struct TRequest {
    std::mutex Lock;
    std::condition_variable Answered;
    bool Done = false;
    TSeriousErrorChoice Choice = TSeriousErrorChoice::Continue;
    std::exception_ptr Failure;
};

}  // namespace

TSeriousErrorPresenter SetSeriousErrorPresenter(TSeriousErrorPresenter presenter)
{
    std::lock_guard lock(gPresenterLock);
    std::swap(gPresenter, presenter);
    return presenter;
}

int PendingSeriousErrorRequests()
{
    return gPending.load();
}

void ShowSeriousErrors(const QString& aErrors)
{
    if (IsMainThread()) {
        if (PresentHere(aErrors) == TSeriousErrorChoice::ExitProgram)
            std::exit(0);
        return;
    }

    // The main thread serves the queue from its event loop, from any wait for
    // a worker and while it waits for the shared-object registry that this
    // thread holds, so the request is always answered.
    auto request = std::make_shared<TRequest>();
    ++gPending;
    QueueOnMainThread([request, aErrors] {
        TSeriousErrorChoice choice = TSeriousErrorChoice::Continue;
        std::exception_ptr failure;
        try {
            choice = PresentHere(aErrors);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(request->Lock);
            request->Done = true;
            request->Choice = choice;
            request->Failure = failure;
        }
        request->Answered.notify_all();
        if (choice == TSeriousErrorChoice::ExitProgram)
            ParkForever();
    });
    std::unique_lock lock(request->Lock);
    request->Answered.wait(lock, [&] { return request->Done; });
    --gPending;
    if (request->Failure)
        std::rethrow_exception(request->Failure);
    if (request->Choice == TSeriousErrorChoice::ExitProgram)
        std::exit(0);
}

}  // namespace zeq
