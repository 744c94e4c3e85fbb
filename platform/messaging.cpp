/*
 * Delivers each notification to the listeners registered for its dynamic class. The lookup uses
 * typeid of the message object, so a listener registered for a base class hears none of its
 * descendants. Subscriptions are held through shared pointers, which lets a delivery run over a
 * copy of the list while listeners are added or removed.
 */
#include "platform/messaging.h"

#include <algorithm>

namespace zeq {

TMessageBase::~TMessageBase() = default;

TMessageManager::TMessageManager() = default;
TMessageManager::~TMessageManager() = default;

TMessageManager& TMessageManager::DefaultManager()
{
    static TMessageManager manager;
    return manager;
}

TSubscriptionId TMessageManager::Subscribe(std::type_index type, Listener listener)
{
    std::lock_guard lock(FLock);
    const TSubscriptionId id = FNextId++;
    // Ids count up from 1 and are never reused within one manager.
    FListeners[type].push_back(std::make_shared<Subscription>(Subscription{id, std::move(listener)}));
    return id;
}

void TMessageManager::Unsubscribe(TSubscriptionId id)
{
    std::lock_guard lock(FLock);
    for (auto it = FListeners.begin(); it != FListeners.end(); ++it) {
        auto& list = it->second;
        const auto found = std::find_if(list.begin(), list.end(), [id](const auto& s) { return s->Id == id; });
        if (found == list.end())
            continue;
        (*found)->Active = false;
        // Active is cleared first because a delivery in progress may still hold this subscription
        // in its snapshot; the flag makes that delivery skip it.
        list.erase(found);
        if (list.empty())
            FListeners.erase(it);
        return;
    }
}

void TMessageManager::SendMessage(const void* sender, std::unique_ptr<TMessageBase> message)
{
    if (!message)
        return;
    const TMessageBase& m = *message;
    std::lock_guard lock(FLock);
    // typeid on a reference to a polymorphic class gives the most derived class of the object
    // sent.
    const auto it = FListeners.find(std::type_index(typeid(m)));
    if (it == FListeners.end())
        return;
    // A snapshot, because a listener may subscribe or unsubscribe while it is called.
    const std::vector<std::shared_ptr<Subscription>> listeners = it->second;
    for (const auto& s : listeners)
        if (s->Active)
            s->Call(sender, m);
}

}  // namespace zeq
