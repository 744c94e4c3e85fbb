// Registry of shared single-instance objects.
//
// Locking. One recursive mutex serialises every acquisition, release
// and the hooks they run, so two threads never build, count or tear down at
// once, and a hook may acquire shared objects again on the same thread.
// A holder may wait for the main thread: a set-up running on a worker shows
// its fault dialog there. So the main thread never simply blocks on the
// lock: while it waits it keeps running the calls queued for it.
// The main thread may in turn wait for a worker under the lock: the
// environment's tear-down frees its internet checker, whose worker logs
// through the environment. A worker therefore never blocks on the lock
// without limit: LogEventMessage uses TSingletonRegistryLock::TryLockFor in
// short slices and gives up once the environment's own tear-down has begun
// (or the registry is closed), so that tear-down's wait can finish. A worker
// that gets the lock holds it for its whole acquire-use-release, so no
// tear-down can free what it uses meanwhile, and its release can only be the
// last one when its own acquisition was the first (then it tears down an
// object it built, not one whose end someone is waiting for).
// SingletonTearDownInProgress() tells whether any tear-down runs.
//
// End of program. The pass is registered with std::atexit, so it also runs
// on std::exit. atexit handlers and static destructors run in reverse order
// of registration; the pass is registered again after the first completed
// set-up, so that statics first built during a set-up (format settings,
// message manager) are still alive when the pass tears the instances down.
// The registry itself is never destroyed: a worker that is still running at
// exit must find a closed registry, not freed memory.
#include "environment/singleton.h"

#include "platform/crashreporter.h"
#include "platform/errors.h"
#include "platform/thread.h"

#include <QtGlobal>
#include <cstdlib>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zeq {

class TSingletonRegistry {
public:
    static TSingletonRegistry& Instance()
    {
        static TSingletonRegistry* registry = [] {
            auto* r = new TSingletonRegistry;
            std::atexit(&TSingletonRegistry::AtExit);
            return r;
        }();
        return *registry;
    }

    std::recursive_mutex Mutex;
    std::atomic<int> Finalizing{0};
    std::atomic<bool> Closed{false};

    // The main thread keeps serving its call queue while it waits: the
    // holder may be a worker whose set-up waits for the main thread to show
    // the fault dialog.
    std::unique_lock<std::recursive_mutex> Lock()
    {
        std::unique_lock lock(Mutex, std::defer_lock);
        if (!IsMainThread()) {
            lock.lock();
            return lock;
        }
        while (!lock.try_lock()) {
            try {
                if (ProcessMainThreadCalls() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } catch (...) {
                TCrashReporter::HandleException(std::current_exception(), "main-thread call");
            }
        }
        return lock;
    }

    TSingleton* Acquire(const char* className, singleton_detail::Factory factory)
    {
        auto lock = Lock();
        if (Closed)
            throw EZeqError(QStringLiteral("%1 acquired after the end of the program")
                                .arg(QString::fromLatin1(className)));
        TSingleton* instance = Find(className);
        if (!instance) {
            std::unique_ptr<TSingleton> fresh = factory();
            instance = fresh.get();
            FEntries.push_back({className, fresh.release()});
        }
        if (++instance->FRefCount <= 1) {
            try {
                instance->InitializeInstance();
            } catch (...) {
                // Torn down at once, still registered with its count of 1,
                // so that the next acquisition starts from scratch.
                try {
                    Finalize(instance);
                } catch (...) {
                    // The set-up's failure is the one the acquirer must see.
                }
                Drop(instance);
                throw;
            }
            NoteSetUpDone();
        }
        return instance;
    }

    void Release(TSingleton* instance)
    {
        auto lock = Lock();
        // A handle that outlived the end-of-program pass points at freed
        // memory; the pass already did its release.
        if (!Contains(instance))
            return;
        if (instance->FRefCount <= 1) {
            try {
                Finalize(instance);
            } catch (...) {
                Drop(instance);
                throw;
            }
        }
        Drop(instance);
    }

    void FinalizeAll()
    {
        auto lock = Lock();
        while (!FEntries.empty()) {
            const Entry last = FEntries.back();
            last.Instance->FRefCount = 1;
            try {
                Release(last.Instance);
            } catch (const std::exception& e) {
                qWarning("Tear-down of %s failed: %s", last.ClassName.c_str(), e.what());
            } catch (...) {
                qWarning("Tear-down of %s failed", last.ClassName.c_str());
            }
        }
    }

    std::vector<std::string> ClassNames()
    {
        std::lock_guard lock(Mutex);
        std::vector<std::string> names;
        for (const Entry& e : FEntries)
            names.push_back(e.ClassName);
        return names;
    }

private:
    struct Entry {
        std::string ClassName;
        TSingleton* Instance;
    };

    TSingleton* Find(const char* className) const
    {
        for (const Entry& e : FEntries)
            if (e.ClassName == className)
                return e.Instance;
        return nullptr;
    }

    bool Contains(const TSingleton* instance) const
    {
        for (const Entry& e : FEntries)
            if (e.Instance == instance)
                return true;
        return false;
    }

    void Finalize(TSingleton* instance)
    {
        struct Raised {
            std::atomic<int>& Count;
            explicit Raised(std::atomic<int>& c) : Count(c) { ++Count; }
            ~Raised() { --Count; }
        } raised(Finalizing);
        instance->FinalizeInstance();
    }

    // Takes one from the count; at 0 unregisters and frees.
    void Drop(TSingleton* instance)
    {
        if (--instance->FRefCount > 0)
            return;
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
            if (it->Instance == instance) {
                FEntries.erase(it);
                break;
            }
        }
        delete instance;
    }

    void NoteSetUpDone()
    {
        if (!FAtExitAfterSetUp) {
            FAtExitAfterSetUp = true;
            std::atexit(&TSingletonRegistry::AtExit);
        }
    }

    static void AtExit()
    {
        TSingletonRegistry& r = Instance();
        auto lock = r.Lock();
        r.Closed = true;
        ++r.Finalizing;  // workers still running give up from now on
        r.FinalizeAll();
    }

    std::vector<Entry> FEntries;
    bool FAtExitAfterSetUp = false;
};

TSingleton::~TSingleton() = default;
void TSingleton::InitializeInstance() {}
void TSingleton::FinalizeInstance() {}

namespace singleton_detail {

TSingleton* AcquireInstance(const char* className, Factory factory)
{
    return TSingletonRegistry::Instance().Acquire(className, factory);
}

void ReleaseInstance(TSingleton* instance)
{
    TSingletonRegistry::Instance().Release(instance);
}

void ReportReleaseFailure() noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        qWarning("Releasing a shared object failed: %s", e.what());
    } catch (...) {
        qWarning("Releasing a shared object failed");
    }
}

}  // namespace singleton_detail

TSingletonRegistryLock::~TSingletonRegistryLock()
{
    if (FOwns)
        TSingletonRegistry::Instance().Mutex.unlock();
}

bool TSingletonRegistryLock::TryLockFor(std::chrono::milliseconds timeout)
{
    // Polled rather than a timed mutex: thread checkers do not see timed
    // locks of the standard library, and a worker only waits here briefly.
    auto& mutex = TSingletonRegistry::Instance().Mutex;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!FOwns) {
        FOwns = mutex.try_lock();
        if (FOwns || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return FOwns;
}

bool SingletonTearDownInProgress()
{
    return TSingletonRegistry::Instance().Finalizing.load() > 0;
}

bool SingletonRegistryClosed()
{
    return TSingletonRegistry::Instance().Closed.load();
}

void FinalizeAllSingletons()
{
    TSingletonRegistry::Instance().FinalizeAll();
}

std::vector<std::string> RegisteredSingletonClassNames()
{
    return TSingletonRegistry::Instance().ClassNames();
}

}  // namespace zeq
