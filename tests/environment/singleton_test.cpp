/*
 * Tests the reference-counted singleton registry: the first Acquire<T> of a class builds and
 * registers one instance and runs its InitializeInstance, and the last release of a TSingletonRef
 * runs FinalizeInstance and unregisters it. The test classes append their hooks to gHooks, and the
 * tests compare that vector in order, so the interleaving between classes is checked. TearDown
 * requires an empty registry after every test. Further cases cover acquisition from inside a hook,
 * a set-up that throws, and the FinalizeAllSingletons pass, both called directly and run by
 * std::exit.
 */
#include "environment/singleton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zeq;

namespace {

// Only SetUp clears this, so each test sees only its own hooks.
std::vector<std::string> gHooks;  // "init:X" / "fin:X" in the order they ran

// The argument is the address of a distinct constexpr array, so TA, TB and TC are three separate
// classes with separate instances and counts that share this code.
template <const char* Name>
class TRecorded : public TSingleton {
public:
    int Payload = 0;  // stays 0 in a fresh instance

protected:
    void InitializeInstance() override
    {
        // The base runs first on set-up and last on tear-down, so the record sits inside the
        // base's work on both sides.
        TSingleton::InitializeInstance();
        gHooks.push_back(std::string("init:") + Name);
    }
    void FinalizeInstance() override
    {
        gHooks.push_back(std::string("fin:") + Name);
        TSingleton::FinalizeInstance();
    }
};

constexpr char kA[] = "A";
constexpr char kB[] = "B";
constexpr char kC[] = "C";
using TA = TRecorded<kA>;
using TB = TRecorded<kB>;
using TC = TRecorded<kC>;
// A class of its own in the registry with its own instance, yet its hooks record as A because it
// inherits TA's Name.
class TDerivedA : public TA {};

// Acquires itself from inside both hooks.
class TNested : public TSingleton {
public:
    // Static so the test can read what the hooks saw after the instance is gone.
    static inline TNested* SeenInInit = nullptr;
    static inline int CountInInit = 0;
    static inline int CountInFinalize = 0;
    static inline int Inits = 0;

protected:
    void InitializeInstance() override
    {
        ++Inits;
        // Acquiring the class whose set-up is running returns the instance under construction
        // instead of building a second one.
        auto again = Acquire<TNested>();
        SeenInInit = again.get();
        CountInInit = again->RefCount();
        // Released when the hook returns, so TA is set up and torn down inside TNested's set-up,
        // giving init:A then fin:A.
        auto other = Acquire<TA>();  // a different class built from inside the hook
    }
    void FinalizeInstance() override
    {
        // The instance can still be acquired during its tear-down; releasing this handle at scope
        // end must not start a second tear-down.
        auto again = Acquire<TNested>();
        CountInFinalize = again->RefCount();
        gHooks.push_back("fin:Nested");
    }
};

class TFailing : public TSingleton {
public:
    static inline bool Fail = true;
    static inline int Inits = 0;
    static inline int Finals = 0;

protected:
    void InitializeInstance() override
    {
        ++Inits;
        // The test sets Fail; while true, Acquire throws and the test expects one FinalizeInstance
        // call for the failed instance.
        if (Fail)
            throw std::runtime_error("set-up failed");
    }
    void FinalizeInstance() override { ++Finals; }
};

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override { gHooks.clear(); }
    // Runs after the test body's handles are destroyed, so it checks that every last release
    // unregistered its class.
    void TearDown() override { EXPECT_TRUE(RegisteredSingletonClassNames().empty()); }
};

TEST_F(SingletonTest, FirstAcquisitionSetsUpAndLastReleaseTearsDown)
{
    auto first = Acquire<TA>();
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(RegisteredSingletonClassNames().size(), 1u);
    {
        auto second = Acquire<TA>();
        EXPECT_EQ(second.get(), first.get());
        EXPECT_EQ(first->RefCount(), 2);
    }
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(gHooks, (std::vector<std::string>{"init:A"}));
    // Release drops the reference and empties the handle, which then tests false.
    first.Release();
    EXPECT_FALSE(first);
    EXPECT_EQ(gHooks, (std::vector<std::string>{"init:A", "fin:A"}));
}

TEST_F(SingletonTest, ReacquiringAfterTearDownBuildsAFreshInstance)
{
    auto first = Acquire<TA>();
    first->Payload = 7;
    first.Release();
    auto second = Acquire<TA>();
    // Payload stays 0 because the second Acquire built a new object rather than reviving the old
    // one.
    EXPECT_EQ(second->Payload, 0);
    second.Release();
    EXPECT_EQ(gHooks, (std::vector<std::string>{"init:A", "fin:A", "init:A", "fin:A"}));
}

TEST_F(SingletonTest, ClassesHaveIndependentInstancesAndCounts)
{
    auto a = Acquire<TA>();
    auto a2 = Acquire<TA>();
    auto b = Acquire<TB>();
    auto d = Acquire<TDerivedA>();
    // Cast to the common base so pointers of different types can be compared.
    EXPECT_NE(static_cast<TSingleton*>(a.get()), static_cast<TSingleton*>(b.get()));
    EXPECT_NE(static_cast<TSingleton*>(a.get()), static_cast<TSingleton*>(d.get()));
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_EQ(d->RefCount(), 1);
    d.Release();
    EXPECT_EQ(a->RefCount(), 2);
    // Only TDerivedA's entry went; TA and TB stay registered.
    EXPECT_EQ(RegisteredSingletonClassNames().size(), 2u);
}

TEST_F(SingletonTest, MovingAHandleKeepsOneReference)
{
    auto a = Acquire<TA>();
    TSingletonRef<TA> moved = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(moved->RefCount(), 1);
    TSingletonRef<TA> other = Acquire<TA>();
    other = std::move(moved);  // drops other's reference, takes moved's
    EXPECT_EQ(other->RefCount(), 1);
}

TEST_F(SingletonTest, AcquisitionsInsideHooksShareTheInstanceUnderConstruction)
{
    TNested::Inits = 0;
    auto n = Acquire<TNested>();
    EXPECT_EQ(TNested::Inits, 1);
    EXPECT_EQ(TNested::SeenInInit, n.get());
    // The outer acquisition counts 1 and the nested one adds 1, giving 2; after the nested handle
    // goes the outer count is back to 1.
    EXPECT_EQ(TNested::CountInInit, 2);
    EXPECT_EQ(n->RefCount(), 1);
    n.Release();
    EXPECT_EQ(TNested::CountInFinalize, 2);
    // The nested release inside the tear-down did not start a second one.
    EXPECT_EQ(gHooks, (std::vector<std::string>{"init:A", "fin:A", "fin:Nested"}));
}

TEST_F(SingletonTest, FailingSetUpIsTornDownAtOnceAndRetriedNextTime)
{
    TFailing::Fail = true;
    TFailing::Inits = TFailing::Finals = 0;
    EXPECT_THROW(Acquire<TFailing>(), std::runtime_error);
    EXPECT_EQ(TFailing::Finals, 1);
    EXPECT_TRUE(RegisteredSingletonClassNames().empty());

    TFailing::Fail = false;
    auto f = Acquire<TFailing>();
    // Inits is 2: the failed set-up was not remembered and the second Acquire ran the hook again.
    EXPECT_EQ(TFailing::Inits, 2);
    EXPECT_EQ(f->RefCount(), 1);
    f.Release();
    EXPECT_EQ(TFailing::Finals, 2);
}

TEST_F(SingletonTest, EndOfProgramPassFinalisesOnceInReverseRegistrationOrder)
{
    auto a1 = Acquire<TA>();
    auto a2 = Acquire<TA>();
    auto a3 = Acquire<TA>();
    auto b = Acquire<TB>();
    auto d = Acquire<TDerivedA>();
    auto c = Acquire<TC>();
    // Registration order is TA, TB, TDerivedA, TC, so the reverse pass gives fin:C, fin:A
    // (TDerivedA), fin:B, fin:A; each class is finalised once however many handles it has.
    FinalizeAllSingletons();
    // Torn down in creation order, the hooks would read "fin:A", "fin:B", "fin:A", "fin:C".
    EXPECT_EQ(gHooks, (std::vector<std::string>{"init:A", "init:B", "init:A", "init:C", "fin:C", "fin:A", "fin:B",
                                                "fin:A"}));
    EXPECT_TRUE(RegisteredSingletonClassNames().empty());
    // The handles' later releases find nothing to do.
}

class TPrinting : public TSingleton {
protected:
    virtual const char* Name() const = 0;
    // Writes to stderr so the death test can match the output of its child process.
    void FinalizeInstance() override { std::fprintf(stderr, "fin:%s;", Name()); }
};
class TFirst : public TPrinting {
    const char* Name() const override { return "first"; }
};
class TSecond : public TPrinting {
    const char* Name() const override { return "second"; }
};

[[noreturn]] void AcquireAndExit()
{
    // Static handles are destroyed during exit, after the end-of-program pass has already torn the
    // instances down.
    static TSingletonRef<TFirst> first1, first2;
    static TSingletonRef<TSecond> second;
    first1 = Acquire<TFirst>();
    first2 = Acquire<TFirst>();
    second = Acquire<TSecond>();
    // Flushes what is written so far before std::exit runs the pass.
    std::fflush(stderr);
    std::exit(0);
}

// The anchored pattern allows exactly two entries, so a third finalisation or a release by a
// static handle would fail it.
TEST(SingletonExitTest, ExitRunsTheEndOfProgramPass)
{
    // Two finalisations, no more (the first class had two holders), the last
    // registered first, and the static handles destroyed after the pass do
    // not release again.
    EXPECT_EXIT(AcquireAndExit(), ::testing::ExitedWithCode(0), "^fin:second;fin:first;$");
}

}  // namespace
