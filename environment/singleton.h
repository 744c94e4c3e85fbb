#pragma once
// Objects of which the process holds at most one live instance per class.
// Acquire<T>() hands out the shared instance, building it (and running its
// InitializeInstance) on the first acquisition; the handle's release drops
// the reference, and the last release runs FinalizeInstance and destroys it.
// Instances still held when the program ends (normal return or std::exit)
// are finalised last-registered first.
//
// Acquisitions and releases are serialised by one recursive lock held across
// the hooks, so hooks may acquire other shared objects (or the same class,
// which then gets the instance being set up or torn down). The main thread
// keeps running its queued calls while it waits for that lock. See
// singleton.cpp.
#include "platform/thread.h"  // IsMainThread

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace zeq {

class TSingleton {
public:
    virtual ~TSingleton();
    TSingleton(const TSingleton&) = delete;
    TSingleton& operator=(const TSingleton&) = delete;

    // Holders that have acquired the instance and not yet released it.
    std::int32_t RefCount() const { return FRefCount.load(std::memory_order_relaxed); }

protected:
    TSingleton() = default;
    // Set-up and tear-down work; overrides call the inherited version first
    // (InitializeInstance) or last (FinalizeInstance).
    virtual void InitializeInstance();
    virtual void FinalizeInstance();

private:
    friend class TSingletonRegistry;
    std::atomic<std::int32_t> FRefCount{0};
};

namespace singleton_detail {
using Factory = std::unique_ptr<TSingleton> (*)();
TSingleton* AcquireInstance(const char* className, Factory factory);
void ReleaseInstance(TSingleton* instance);
template <class T>
std::unique_ptr<TSingleton> Make()
{
    return std::unique_ptr<TSingleton>(new T());
}
}  // namespace singleton_detail

// Move-only handle on one acquisition; destroying it releases.
template <class T>
class TSingletonRef {
public:
    TSingletonRef() = default;
    explicit TSingletonRef(T* instance) : FInstance(instance) {}
    TSingletonRef(TSingletonRef&& other) noexcept : FInstance(std::exchange(other.FInstance, nullptr)) {}
    TSingletonRef& operator=(TSingletonRef&& other) noexcept
    {
        if (this != &other) {
            ReleaseQuietly();
            FInstance = std::exchange(other.FInstance, nullptr);
        }
        return *this;
    }
    TSingletonRef(const TSingletonRef&) = delete;
    TSingletonRef& operator=(const TSingletonRef&) = delete;
    ~TSingletonRef() { ReleaseQuietly(); }

    T* operator->() const { return FInstance; }
    T& operator*() const { return *FInstance; }
    T* get() const { return FInstance; }
    explicit operator bool() const { return FInstance != nullptr; }

    // Drops the reference now; a failure of the tear-down reaches the caller.
    void Release()
    {
        if (T* instance = std::exchange(FInstance, nullptr))
            singleton_detail::ReleaseInstance(instance);
    }

private:
    void ReleaseQuietly() noexcept;
    T* FInstance = nullptr;
};

namespace singleton_detail {
// A tear-down that fails while a handle goes out of scope cannot be thrown
// from a destructor; it is reported on the diagnostic channel instead.
void ReportReleaseFailure() noexcept;
}  // namespace singleton_detail

template <class T>
void TSingletonRef<T>::ReleaseQuietly() noexcept
{
    try {
        Release();
    } catch (...) {
        singleton_detail::ReportReleaseFailure();
    }
}

// The shared instance of T; raises what T's set-up raises.
template <class T>
TSingletonRef<T> Acquire()
{
    static_assert(std::is_base_of_v<TSingleton, T>, "T must derive from TSingleton");
    TSingleton* instance = singleton_detail::AcquireInstance(typeid(T).name(), &singleton_detail::Make<T>);
    return TSingletonRef<T>(static_cast<T*>(instance));
}

// The registry's lock, for callers that must not wait indefinitely for it
// (a worker thread whose end the lock holder may be waiting for).
class TSingletonRegistryLock {
public:
    TSingletonRegistryLock() = default;
    ~TSingletonRegistryLock();
    TSingletonRegistryLock(const TSingletonRegistryLock&) = delete;
    TSingletonRegistryLock& operator=(const TSingletonRegistryLock&) = delete;

    // Tries for at most `timeout`; true when the lock is now held.
    bool TryLockFor(std::chrono::milliseconds timeout);
    bool OwnsLock() const { return FOwns; }

private:
    bool FOwns = false;
};

// True while some instance's FinalizeInstance runs, and for good once the
// end-of-program pass has started. Readable without the lock.
bool SingletonTearDownInProgress();
// True once the end-of-program pass has run at exit.
bool SingletonRegistryClosed();

// Runs the end-of-program pass now: every instance still registered is
// finalised, last registered first, whatever its count. It also runs by
// itself at exit, after which acquisitions raise.
void FinalizeAllSingletons();

// Class names in registration order (for diagnostics and tests).
std::vector<std::string> RegisteredSingletonClassNames();

}  // namespace zeq
