#include "logstore/objectpool.h"

#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace zeq;

namespace {

// Sizes no other code pools, so that these tests see the pool alone.
using TPoolA = TObjectPool<40>;
using TPoolB = TObjectPool<48>;

std::vector<void*> Take(auto allocate, std::size_t count)
{
    std::vector<void*> taken;
    for (std::size_t i = 0; i < count; ++i)
        taken.push_back(allocate());
    return taken;
}

}  // namespace

TEST(ObjectPoolTest, ObjectsDoNotOverlapAndAreReused)
{
#if defined(ZEQ_POOL_PASSES_THROUGH)
    GTEST_SKIP() << "the pool hands every object to the sanitizer's heap in this build";
#endif
    // More than a block of objects, so that carving a second block is
    // covered; whole batches, so that none is left unused in this thread's cache.
    std::vector<void*> first = Take(TPoolA::Allocate, 80 * 256);
    for (std::size_t i = 0; i < first.size(); ++i)
        std::memset(first[i], static_cast<int>(i % 251), 40);
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(first[i]);
        ASSERT_EQ(bytes[0], i % 251) << i;
        ASSERT_EQ(bytes[39], i % 251) << i;
    }
    const std::set<void*> before(first.begin(), first.end());
    ASSERT_EQ(before.size(), first.size());
    for (void* p : first)
        TPoolA::Free(p);
    for (void* p : Take(TPoolA::Allocate, first.size()))
        EXPECT_TRUE(before.count(p)) << "freed objects are used again before new memory";
}

TEST(ObjectPoolTest, ObjectsFreedOnAnotherThreadComeBackWhenItEnds)
{
#if defined(ZEQ_POOL_PASSES_THROUGH)
    GTEST_SKIP() << "the pool hands every object to the sanitizer's heap in this build";
#endif
    std::vector<void*> made;
    // Whole batches, so that the thread that makes them keeps none unused.
    std::thread([&] { made = Take(TPoolB::Allocate, 10 * 256); }).join();
    // Freed on a thread of its own, fewer than a batch left in its cache at its end.
    std::thread([&] {
        for (void* p : made)
            TPoolB::Free(p);
    }).join();
    const std::set<void*> known(made.begin(), made.end());
    std::size_t again = 0;
    for (void* p : Take(TPoolB::Allocate, made.size()))
        again += known.count(p);
    EXPECT_EQ(again, made.size());
}
