/*
 * Decides whether the internet can be reached by fetching a probe address and then the portal
 * root; any non-empty reply counts as connected. TCheckThread probes either at once on the
 * caller's thread or in a retry loop on its own thread, and keeps the last error list under a
 * mutex. TCheckForInternet remembers the state, publishes TInternetConnected when it changes, and
 * starts the worker once the connection is lost. When the worker ends, it reports the connection
 * as back. InstallInternetChecker registers the checker's creation and teardown in the
 * environment.
 */
#include "online/checkforinternet.h"

#include "environment/zeqsingle.h"
#include "logstore/notifications.h"
#include "online/addressoverride.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/messaging.h"

#include <exception>

namespace zeq {

namespace {

const char* const kDefaultProbeUrl = "https://www.wikipedia.org/";
const char* const kDefaultPortalRootUrl = "https://portal.quarn.com/";

}  // namespace

QString InternetProbeUrl()
{
    // The environment may override either address; an address that is not https raises
    // EConvertError.
    return HttpsAddressFromEnvironment("ZEQ_PROBE_URL", kDefaultProbeUrl);
}

QString PortalRootUrl()
{
    return HttpsAddressFromEnvironment("ZEQ_PORTAL_ROOT_URL", kDefaultPortalRootUrl);
}

// ---------------------------------------------------------------------------

TCheckThread::TCheckThread() = default;

TCheckThread::~TCheckThread()
{
    // Execute uses our members: the run must be over before they go.
    TerminateAndWait();
}

// Runs on the caller's thread, so no cancel check is installed.
bool TCheckThread::HasInternet()
{
    QStringList errors;
    const bool connected = Probe(errors);
    PublishErrors(errors);
    return connected;
}

QStringList TCheckThread::Errors() const
{
    std::lock_guard lock(FErrorsMutex);
    return FErrors;
}

void TCheckThread::PublishErrors(const QStringList& errors)
{
    std::lock_guard lock(FErrorsMutex);
    FErrors = errors;
}

bool TCheckThread::Probe(QStringList& errors)
{
    THttpClient client;
    client.SetFollowRedirects(true);
    // True only inside Execute, so only the worker's own requests can be cut short by Terminate.
    if (IsCurrentThread())
        client.SetCancelCheck([this] { return Terminated(); });  // lets the owner stop us mid-request

    try {
        const QString first = InternetProbeUrl();
        // An empty body counts as a failure and moves on to the second address.
        if (!client.Get(first).Text().isEmpty())
            return true;
        errors.append(QStringLiteral("ZEQ cannot access %1").arg(first));
        const QString second = PortalRootUrl();
        if (!client.Get(second).Text().isEmpty())
            return true;
        errors.append(QStringLiteral("ZEQ cannot access %1").arg(second));
        return false;
    } catch (const EZeqError& e) {
        errors.append(QStringLiteral("Exception %1").arg(e.Message()));
    } catch (const std::exception& e) {
        errors.append(QStringLiteral("Exception %1").arg(QString::fromLocal8Bit(e.what())));
    }
    return false;
}

void TCheckThread::Execute()
{
    bool found = false;
    // Repeats once per second until a probe succeeds or the thread is told to stop.
    while (!found && !Terminated()) {
        QStringList errors;
        found = Probe(errors);
        PublishErrors(errors);
        if (found)
            break;
        // A probe cut short because we are being stopped proves nothing.
        if (Terminated())
            break;
        // Only the first failing round is written to the log; later rounds only replace the Errors
        // list.
        if (!FErrorsLogged) {
            QString detail;
            for (const QString& line : errors)
                detail += line + QStringLiteral("\r\n");
            LogEventMessage(QStringLiteral("Error connecting to internet"), detail, eltError);
            FErrorsLogged = true;
        }
        Pause(std::chrono::milliseconds(1000));
    }
}

// ---------------------------------------------------------------------------

TCheckForInternet::TCheckForInternet() : FCheckThread(std::make_unique<TCheckThread>())
{
    FCheckThread->SetOnTerminate([this] { CheckThreadTerminated(); });
}

TCheckForInternet::~TCheckForInternet()
{
    // Asks the loop to stop; destroying the thread then waits for the run to finish.
    if (FThreadRunning)
        FCheckThread->Terminate();
    // Waiting on the main thread also runs the end handler of that run.
    FCheckThread.reset();
}

bool TCheckForInternet::Check()
{
    const bool connected = FCheckThread->HasInternet();
    // Nothing has changed, so nothing is published and no worker is started.
    if (connected == FCurrentlyConnected)
        return connected;
    FCurrentlyConnected = connected;
    Publish(connected);
    // For example, connected then lost: false is published and the worker starts; a second failed
    // Check returns early, above.
    if (!connected && !FThreadRunning)
        StartCheckThread();
    return connected;
}

void TCheckForInternet::StartCheckThread()
{
    if (FThreadRunning)
        return;
    FThreadRunning = true;
    FCheckThread->Start();
}

void TCheckForInternet::CheckThreadTerminated()
{
    // Clearing the flag lets a later loss start the worker again.
    FThreadRunning = false;
    FCurrentlyConnected = true;
    Publish(true);
}

void TCheckForInternet::Publish(bool connected)
{
    TMessageManager::DefaultManager().SendMessage(this, std::make_unique<TInternetConnected>(connected));
}

// ---------------------------------------------------------------------------

void InstallInternetChecker()
{
    RegisterEnvironmentStage(
        TEnvironmentStage::InternetChecker,
        [](TZeqSingle& environment) { environment.SetCheckForInternet(std::make_shared<TCheckForInternet>()); },
        [](TZeqSingle& environment) {
            // Detach first: freeing waits for the worker, and the end handler
            // that runs meanwhile must not find a half-replaced member.
            std::shared_ptr<TCheckForInternet> checker = environment.CheckForInternet();
            // Clears the member before freeing, so the end handler never sees it half-replaced.
            environment.SetCheckForInternet(nullptr);
            checker.reset();
        });
}

}  // namespace zeq
