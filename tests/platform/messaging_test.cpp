/*
 * Tests TMessageManager. Listeners subscribe by exact message class and receive the sender and the
 * message, which is freed once delivery ends. Unsubscribing works even mid-delivery, a listener
 * may send on its own thread, and deliveries from different threads run one at a time. gAlive
 * counts live TCounted objects so each test can check nothing leaked; Subscription removes its
 * listener at scope exit.
 */
#include "platform/messaging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace zeq;

namespace {

// Shared by all tests; each test that sends TCounted expects it back at zero.
int gAlive = 0;  // instances of the counted messages still allocated

struct TCounted : TMessageBase {
    explicit TCounted(int v = 0) : Value(v) { ++gAlive; }
    ~TCounted() override { --gAlive; }
    int Value;
};
// A subclass of TCounted, sent to show that TCounted listeners do not receive it.
struct TDerivedCounted : TCounted {
    using TCounted::TCounted;
};
struct TOther : TMessageBase {};

// Unsubscribes on scope exit so tests on the default manager stay independent.
class Subscription {
public:
    template <class T>
    Subscription(TMessageManager& m, std::function<void(const void*, const T&)> f)
        : FManager(m), FId(m.SubscribeToMessage<T>(std::move(f)))
    {
    }
    ~Subscription() { FManager.Unsubscribe(FId); }
    TSubscriptionId Id() const { return FId; }

private:
    // Held by reference, so the manager must outlive the Subscription; in these tests it is
    // declared first and destroyed last.
    TMessageManager& FManager;
    TSubscriptionId FId;
};

}  // namespace

TEST(MessageManager, DeliversByExactClassWithSenderThenFrees)
{
    TMessageManager manager;
    int sender = 0;
    std::vector<std::string> heard;
    Subscription base(manager, std::function<void(const void*, const TMessageBase&)>(
                                   [&](const void*, const TMessageBase&) { heard.push_back("base"); }));
    Subscription counted(manager, std::function<void(const void*, const TCounted&)>(
                                      [&](const void* s, const TCounted& m) {
                                          EXPECT_EQ(s, &sender);
                                          heard.push_back("counted " + std::to_string(m.Value));
                                      }));
    Subscription counted2(manager, std::function<void(const void*, const TCounted&)>(
                                       [&](const void*, const TCounted&) { heard.push_back("second"); }));

    // Both TCounted listeners run in subscription order, which the expected list at the end relies
    // on.
    manager.SendMessage(&sender, std::make_unique<TCounted>(7));
    manager.SendMessage(&sender, std::make_unique<TDerivedCounted>(8));  // nobody listens to the derived class
    manager.SendMessage(&sender, std::make_unique<TOther>());
    // A null message must be accepted and reach no listener.
    manager.SendMessage(&sender, nullptr);

    EXPECT_EQ(heard, (std::vector<std::string>{"counted 7", "second"}));
    // Every message, heard or not, has been destroyed by the time its SendMessage returns.
    EXPECT_EQ(gAlive, 0);
}

TEST(MessageManager, FreesTheMessageWhenNobodyListensOrAListenerRaises)
{
    TMessageManager manager;
    manager.SendMessage(nullptr, std::make_unique<TCounted>());
    EXPECT_EQ(gAlive, 0);

    Subscription raising(manager, std::function<void(const void*, const TCounted&)>(
                                      [](const void*, const TCounted&) { throw std::runtime_error("listener"); }));
    // The listener's exception comes out of SendMessage, and the message is still freed.
    EXPECT_THROW(manager.SendMessage(nullptr, std::make_unique<TCounted>()), std::runtime_error);
    EXPECT_EQ(gAlive, 0);
}

TEST(MessageManager, UnsubscribeStopsDeliveryEvenInTheMiddleOfOne)
{
    TMessageManager manager;
    int first = 0, second = 0;
    // Declared before the first listener so it can be captured by reference and read after the id
    // is assigned.
    TSubscriptionId secondId = 0;
    const TSubscriptionId firstId = manager.SubscribeToMessage<TCounted>([&](const void*, const TCounted&) {
        ++first;
        manager.Unsubscribe(secondId);  // from inside a delivery: must neither deadlock nor call it
    });
    secondId = manager.SubscribeToMessage<TCounted>([&](const void*, const TCounted&) { ++second; });

    manager.SendMessage(nullptr, std::make_unique<TCounted>());
    EXPECT_EQ(first, 1);
    // The second listener was removed during that same delivery, so it must not have run.
    EXPECT_EQ(second, 0);

    manager.Unsubscribe(firstId);
    manager.Unsubscribe(firstId);  // twice is harmless
    manager.SendMessage(nullptr, std::make_unique<TCounted>());
    EXPECT_EQ(first, 1);
}

TEST(MessageManager, AListenerMaySendOnTheSameThread)
{
    TMessageManager manager;
    int others = 0;
    Subscription relay(manager, std::function<void(const void*, const TCounted&)>([&](const void*, const TCounted&) {
                           // Sending from inside a listener on the same thread must not deadlock;
                           // the inner TOther is delivered before the outer send returns.
                           manager.SendMessage(nullptr, std::make_unique<TOther>());
                       }));
    Subscription other(manager,
                       std::function<void(const void*, const TOther&)>([&](const void*, const TOther&) { ++others; }));
    manager.SendMessage(nullptr, std::make_unique<TCounted>());
    EXPECT_EQ(others, 1);
}

TEST(MessageManager, DeliveriesFromTwoThreadsDoNotOverlap)
{
    TMessageManager manager;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::promise<void> firstEntered;
    std::atomic<bool> signalled{false};
    Subscription slow(manager, std::function<void(const void*, const TCounted&)>([&](const void*, const TCounted&) {
                          const int now = ++inside;
                          // Keeps the highest number of deliveries seen running at once; 1 means
                          // they never overlapped.
                          mostInside = std::max(mostInside.load(), now);
                          if (!signalled.exchange(true)) {
                              firstEntered.set_value();
                              // Long enough for the other thread to reach its send.
                              std::this_thread::sleep_for(std::chrono::milliseconds(200));
                          }
                          --inside;
                      }));
    std::thread a([&] { manager.SendMessage(nullptr, std::make_unique<TCounted>()); });
    // Thread b starts only once a is inside the listener, so b's send arrives while a's delivery
    // is still sleeping.
    firstEntered.get_future().wait();
    std::thread b([&] { manager.SendMessage(nullptr, std::make_unique<TCounted>()); });
    a.join();
    b.join();
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(gAlive, 0);
}
