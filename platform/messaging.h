#pragma once
// Process-wide publish/subscribe for notifications that shared components
// announce to whatever user interface hosts them.
//
// Delivery is synchronous, on the publishing thread, to the listeners of
// exactly the notification's class (a listener of a base class hears none of
// its descendants). The manager's lock is held for the whole of a delivery, so
// sends from two threads are delivered one after the other; a listener may
// itself send, subscribe or unsubscribe on the same thread, but must not wait
// for another thread that is sending.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace zeq {

class TMessageBase {
public:
    virtual ~TMessageBase();
};

using TSubscriptionId = std::uint64_t;

class TMessageManager {
public:
    TMessageManager();
    ~TMessageManager();
    TMessageManager(const TMessageManager&) = delete;
    TMessageManager& operator=(const TMessageManager&) = delete;

    static TMessageManager& DefaultManager();

    template <class T>
    TSubscriptionId SubscribeToMessage(std::function<void(const void* sender, const T&)> listener)
    {
        static_assert(std::is_base_of_v<TMessageBase, T>, "notifications derive from TMessageBase");
        return Subscribe(typeid(T), [listener = std::move(listener)](const void* sender, const TMessageBase& m) {
            listener(sender, static_cast<const T&>(m));
        });
    }

    // Unknown or already removed ids are ignored. A listener removed during a
    // delivery is not called for the rest of it.
    void Unsubscribe(TSubscriptionId id);

    // Delivers to the listeners of the message's own class, then frees it,
    // also when a listener raises (the failure goes on to the sender).
    void SendMessage(const void* sender, std::unique_ptr<TMessageBase> message);

private:
    using Listener = std::function<void(const void*, const TMessageBase&)>;
    struct Subscription {
        TSubscriptionId Id;
        Listener Call;
        bool Active = true;
    };

    TSubscriptionId Subscribe(std::type_index type, Listener listener);

    std::recursive_mutex FLock;
    TSubscriptionId FNextId = 1;
    std::map<std::type_index, std::vector<std::shared_ptr<Subscription>>> FListeners;
};

}  // namespace zeq
