/*
 * Checks that the message manager routes each sent message only to the callbacks subscribed for
 * that exact class, and that each message's fields reach the callback. Five listeners are
 * registered, one of them on the base class. The expectation shows no "base" entry, so a
 * subscription to TMessageBase does not catch derived messages.
 */
#include "logstore/notifications.h"

#include <gtest/gtest.h>

using namespace zeq;

TEST(Notifications, EachReachesOnlyTheListenersOfItsOwnClassWithItsFields)
{
    TMessageManager manager;
    std::vector<std::string> heard;
    manager.SubscribeToMessage<TMessageBase>([&](const void*, const TMessageBase&) { heard.push_back("base"); });
    manager.SubscribeToMessage<TEventLogMessageSaved>([&](const void*, const TEventLogMessageSaved& m) {
        heard.push_back("saved " + std::to_string(m.ZEQ_EventLogType()));
    });
    manager.SubscribeToMessage<TInternetConnected>([&](const void*, const TInternetConnected& m) {
        heard.push_back(m.Connected() ? "connected" : "disconnected");
    });
    manager.SubscribeToMessage<TProductUpdateFoundMessage>([&](const void*, const TProductUpdateFoundMessage& m) {
        heard.push_back(QString("update %1 %2 %3").arg(m.DownloadURL(), m.PortalURL(), m.UpdateVersion()).toStdString());
    });
    manager.SubscribeToMessage<TSplashMessage>(
        [&](const void*, const TSplashMessage& m) { heard.push_back("splash " + m.Title().toStdString()); });

    // The expected "saved 3" shows that eltException has the numeric value 3.
    manager.SendMessage(nullptr, std::make_unique<TEventLogMessageSaved>(eltException));
    manager.SendMessage(nullptr, std::make_unique<TInternetConnected>(false));
    manager.SendMessage(nullptr, std::make_unique<TProductUpdateFoundMessage>("https://d", "https://p", "2.0"));
    manager.SendMessage(nullptr, std::make_unique<TSplashMessage>("Checking for product updates..."));

    // The order of entries follows the order of SendMessage calls, and each message is heard
    // exactly once.
    EXPECT_EQ(heard, (std::vector<std::string>{"saved 3", "disconnected", "update https://d https://p 2.0",
                                               "splash Checking for product updates..."}));
}
