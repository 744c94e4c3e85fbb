#pragma once
// Memory for the many small objects of one size that a read makes (a month
// is a million events; a month of one-event sessions as many sessions): the
// general heap gives each its own header and rounds it up, a pool packs
// them. Each thread keeps a small batch of free objects, so that threads
// reading files at once meet at the shared lock once per batch only.
// Freed objects are kept for the next read, not given back to the system.
#include <cstddef>
#include <mutex>
#include <new>

// Under AddressSanitizer each object comes from the sanitizer's heap, so
// that a use after free of an event or session is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define ZEQ_POOL_PASSES_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEQ_POOL_PASSES_THROUGH 1
#endif
#endif

namespace zeq {

template <std::size_t Size>
class TObjectPool {
    static_assert(Size % alignof(void*) == 0 && Size >= sizeof(void*), "objects must stay aligned");

public:
    static void* Allocate()
    {
#if defined(ZEQ_POOL_PASSES_THROUGH)
        return ::operator new(Size);
#else
        Cache& cache = LocalCache();
        if (!cache.Free)
            Refill(cache);
        Slot* slot = cache.Free;
        cache.Free = slot->Next;
        --cache.Count;
        return slot;
#endif
    }

    static void Free(void* p) noexcept
    {
#if defined(ZEQ_POOL_PASSES_THROUGH)
        ::operator delete(p);
#else
        if (!p)
            return;
        auto* slot = static_cast<Slot*>(p);
        Cache& cache = LocalCache();
        if (cache.Ended) {
            GiveBack(slot, slot);
            return;
        }
        slot->Next = cache.Free;
        cache.Free = slot;
        if (++cache.Count >= 2 * kBatch)
            GiveBackBatch(cache);
#endif
    }

private:
    static constexpr std::size_t kBatch = 256;
    static constexpr std::size_t kBlockObjects = 16384;

    struct Slot {
        Slot* Next;
    };
    // Trivially destructible, so that it can still be used (as ended) after
    // the thread's Flusher has run; objects are freed late at exit too.
    struct Cache {
        Slot* Free = nullptr;
        std::size_t Count = 0;
        bool Ended = false;
    };
    struct Shared {
        std::mutex Lock;
        Slot* Free = nullptr;
        char* Carve = nullptr;
        std::size_t CarveLeft = 0;  // objects
    };
    struct Flusher {
        ~Flusher()
        {
            Cache& cache = tCache;
            if (cache.Free) {
                Slot* last = cache.Free;
                while (last->Next)
                    last = last->Next;
                GiveBack(cache.Free, last);
            }
            cache = {nullptr, 0, true};
        }
    };

    static Cache& LocalCache()
    {
        (void)&tFlusher;  // set up on the thread's first use, to hand the batch back when it ends
        return tCache;
    }

    // Never destroyed: objects may be freed while the program exits.
    static Shared& Global()
    {
        static Shared* shared = new Shared;
        return *shared;
    }

    static void Refill(Cache& cache)
    {
        // A thread that has ended (freeing or making objects at its exit) takes one at a time.
        const std::size_t wanted = cache.Ended ? 1 : kBatch;
        Shared& shared = Global();
        const std::lock_guard guard(shared.Lock);
        std::size_t taken = 0;
        while (shared.Free && taken < wanted) {
            Slot* slot = shared.Free;
            shared.Free = slot->Next;
            slot->Next = cache.Free;
            cache.Free = slot;
            ++taken;
        }
        if (taken == 0) {
            if (shared.CarveLeft == 0) {
                shared.Carve = static_cast<char*>(::operator new(Size * kBlockObjects));
                shared.CarveLeft = kBlockObjects;
            }
            for (; taken < wanted && shared.CarveLeft > 0; ++taken, --shared.CarveLeft, shared.Carve += Size) {
                auto* slot = reinterpret_cast<Slot*>(shared.Carve);
                slot->Next = cache.Free;
                cache.Free = slot;
            }
        }
        cache.Count += taken;
    }

    static void GiveBackBatch(Cache& cache) noexcept
    {
        Slot* first = cache.Free;
        Slot* last = first;
        for (std::size_t i = 1; i < kBatch; ++i)
            last = last->Next;
        cache.Free = last->Next;
        cache.Count -= kBatch;
        GiveBack(first, last);
    }

    static void GiveBack(Slot* first, Slot* last) noexcept
    {
        Shared& shared = Global();
        const std::lock_guard guard(shared.Lock);
        last->Next = shared.Free;
        shared.Free = first;
    }

    static inline thread_local Cache tCache;
    static inline thread_local Flusher tFlusher;
};

// A base that gives T the pool of its size; a larger class derived from T
// goes to the general heap.
template <class T>
struct TPooled {
    static void* operator new(std::size_t size)
    {
        return size == sizeof(T) ? TObjectPool<sizeof(T)>::Allocate() : ::operator new(size);
    }
    static void operator delete(void* p, std::size_t size) noexcept
    {
        if (size == sizeof(T))
            TObjectPool<sizeof(T)>::Free(p);
        else
            ::operator delete(p);
    }
};

}  // namespace zeq
