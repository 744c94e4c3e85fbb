#pragma once
// Can this machine reach the internet right now? Check() probes on the
// caller's thread and announces changes with TInternetConnected; after a
// failed probe a worker re-checks once a second until the internet is back.
#include "platform/thread.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace zeq {

// The two probe targets: $ZEQ_PROBE_URL and $ZEQ_PORTAL_ROOT_URL when set
// (https:// only; another kind raises).
QString InternetProbeUrl();
QString PortalRootUrl();

class TCheckThread : public TThread {
public:
    TCheckThread();
    ~TCheckThread() override;

    // One probe on the calling thread; its error lines become Errors().
    bool HasInternet();
    // The error lines of the latest finished probe.
    QStringList Errors() const;

protected:
    void Execute() override;

private:
    // Probes run by Check and by the worker may overlap: each collects its
    // own lines and publishes them when done.
    bool Probe(QStringList& errors);
    void PublishErrors(const QStringList& errors);

    mutable std::mutex FErrorsMutex;
    QStringList FErrors;
    bool FErrorsLogged = false;  // worker thread only; never reset
};

class TCheckForInternet {
public:
    TCheckForInternet();
    ~TCheckForInternet();
    TCheckForInternet(const TCheckForInternet&) = delete;
    TCheckForInternet& operator=(const TCheckForInternet&) = delete;

    // Main thread only.
    bool Check();

    bool CurrentlyConnected() const { return FCurrentlyConnected; }
    bool ThreadRunning() const { return FThreadRunning; }
    const TCheckThread& CheckThread() const { return *FCheckThread; }

private:
    void StartCheckThread();
    void CheckThreadTerminated();
    void Publish(bool connected);

    bool FCurrentlyConnected = true;
    std::unique_ptr<TCheckThread> FCheckThread;
    bool FThreadRunning = false;
};

// Registers the environment stage that builds the checker (not running)
// and frees it on tear-down. Calling it again changes nothing.
void InstallInternetChecker();

}  // namespace zeq
