/*
 * Sends this installation's identity to the portal's product-check endpoint and turns the JSON
 * answer into event-log entries and an update notice. The constructor gathers host name, product
 * name, file version, the last recorded check and the shared GUID from the system and the
 * registry. The plain and daily variants probe the internet, send on the calling thread and
 * interpret the answer with ProcessResponse. The threaded variants build the request body first,
 * start a TProductCheckThread owned by FThreads, and interpret its result in the end handler. The
 * daily variants also record today's date and the version in the registry.
 */
#include "online/productcheck.h"

#include "diagnostics/ocsysteminformation.h"
#include "diagnostics/versioninfo.h"
#include "environment/zeqsingle.h"
#include "logstore/notifications.h"
#include "online/checkforinternet.h"
#include "online/portalanswer.h"
#include "online/portalapi.h"
#include "platform/clock.h"
#include "platform/diaglog.h"
#include "platform/dialogs.h"
#include "platform/http.h"
#include "platform/messaging.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/thread.h"

#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>
#include <vector>

namespace zeq {

namespace {

using TJson = TPortalJson;

const QString kQuarnKey = QStringLiteral("Software\\Quarn");
const QString kCommonSection = QStringLiteral("ZEQ Common");
const QString kGuidValue = QStringLiteral("ZEQGUID");
const QString kLastCheckValue = QStringLiteral("LastProductCheck");
const QString kLastVersionValue = QStringLiteral("LastProductVersion");
// The earliest date there is: no check recorded.
constexpr TDateTime kNoProductCheck = -657434.0;

// QString::toStdString yields UTF-8, which is what the JSON library expects in its strings.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The request's own text, which we make: not bounded.
QString JsonText(const TJson& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, TJson::error_handler_t::replace));
}

// A string member, or empty when absent or null; any other kind makes the
// answer malformed, never an address or a version.
QString StringMember(const TJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    // Example: "updateURL": 5 raises EConvertError naming updateURL and showing 5. ProcessResponse
    // then logs the events gathered so far and rethrows.
    if (!it->is_string())
        throw EConvertError(QStringLiteral("Value '%1' is not a string: %2")
                                .arg(QLatin1String(key), AnswerEventText(*it)));
    return QString::fromStdString(it->get<std::string>());
}

// One event per element of an array; a single value that is not an array
// is still the portal's word, so it becomes one event rather than none.
void CollectElements(std::vector<TEventLogMessage>& events, const TJson& object, const char* key,
                     const QString& title, TZEQ_EventLogType type)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return;
    // Example: "warnings": "disk low" gives one warning whose text is the compact JSON "\"disk
    // low\"", quotes included, while "warnings": [] gives none.
    if (!it->is_array()) {
        events.push_back({title, AnswerEventText(*it), type});
        return;
    }
    for (const TJson& element : *it)
        events.push_back({title, AnswerEventText(element), type});
}

QByteArray DateBytes(TDateTime date)
{
    // The double's 8 bytes are stored little-endian whatever the host, so ReadLastProductCheck
    // rebuilds exactly the same value from the registry.
    const std::uint64_t little = qToLittleEndian(std::bit_cast<std::uint64_t>(date));
    return QByteArray(reinterpret_cast<const char*>(&little), sizeof little);
}

// Turns a worker's stored exception into event text without raising. EZeqError gives its message
// and std::exception its what(). Anything else gives its demangled type name, or "unknown" when no
// type is available.
QString ThreadFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EZeqError& e) {
        return QStringLiteral("Thread Exception %1").arg(e.Message());
    } catch (const std::exception& e) {
        return QStringLiteral("Thread Exception %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QString name = QStringLiteral("unknown");
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            int status = 0;
            // __cxa_demangle allocates with malloc, hence std::free, which does nothing on
            // nullptr. When demangling fails (status not 0), the mangled name is shown.
            char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
            name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
            std::free(demangled);
        }
        return QStringLiteral("Thread Exception %1").arg(name);
    }
}

}  // namespace

// Sends one request on its own thread. The answer is kept here and handed to
// the product check on the main thread, so that overlapping workers never
// write the check's fields at once.
class TProductCheckThread : public TThread {
public:
    // Response starts as the check's current code, so a worker whose request ends in a caught
    // failure hands that earlier code back unchanged.
    TProductCheckThread(QString aBody, int aResponse) : Response(aResponse), FBody(std::move(aBody)) {}
    // Destroying a worker waits for its thread, so erasing it from FThreads cannot free it under a
    // running Execute.
    ~TProductCheckThread() override { TerminateAndWait(); }

    // Written by the worker thread; InterpretWorkersEnd reads Results and Response only once the
    // end handler runs.
    QString Results;
    int Response;
    // Set by the end handler. ThreadsRunning counts workers without it, and DoProductCheckInThread
    // erases workers that have it.
    bool Reported = false;  // main thread only

protected:
    // Not cancellable: a request once started is finished, within the client's time-outs.
    void Execute() override { Results = TZEQ_Portal_API::RunProductCheck(FBody, Response); }

private:
    QString FBody;
};

TZEQ_Portal_Product_Check::TZEQ_Portal_Product_Check() : FLastProductCheck(kNoProductCheck)
{
    {
        auto information = Acquire<TOCSystemInformation>();
        QString host;
        QString address;
        QString error;
        // Host, address and error are out parameters; only the host name is kept.
        information->GetIPFromHost(host, address, error);  // the name stays empty when it cannot be had
        FComputerName = host;
        FProductName = information->OCAppVerInfo()->ProductName();
        FProductRegKey = kQuarnKey + QStringLiteral("\\Product Checks");
        information.Release();
    }
    {
        const TVersionInfo version(nullptr, ExecutableFilePath());
        FMajorVersion = version.MajorVersion();
        FMinorVersion = version.MinorVersion();
        FReleaseVersion = version.ReleaseVersion();
        FBuild = version.Build();
    }
    // FProductRegKey and FProductName must be set before this call, because ReadLastProductCheck
    // finds the recorded values through both.
    ReadLastProductCheck();
    FZeqGUID = ReadZeqGuid();
}

TZEQ_Portal_Product_Check::~TZEQ_Portal_Product_Check()
{
    for (auto& thread : FThreads) {
        try {
            // Each worker's failure is caught on its own, so one raising worker does not stop the
            // wait for the rest, and nothing leaves the destructor.
            thread->WaitFor();  // on the main thread this runs the end handler
        } catch (const std::exception& e) {
            TDiagLog::SendException(QStringLiteral("Product check worker at its end"), e);
        } catch (...) {
            TDiagLog::SendMsg(QStringLiteral("Product check worker at its end: unknown failure"));
        }
    }
}

QString TZEQ_Portal_Product_Check::ProductVersion() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(FMajorVersion).arg(FMinorVersion).arg(FReleaseVersion).arg(FBuild);
}

int TZEQ_Portal_Product_Check::ThreadsRunning() const
{
    int running = 0;
    // A bool adds 0 or 1.
    for (const auto& thread : FThreads)
        running += !thread->Reported;
    return running;
}

bool TZEQ_Portal_Product_Check::IsConnectedToInternet()
{
    auto environment = Acquire<TZeqSingle>();
    // Not a shared copy: the checker must go with the environment's tear-down.
    TCheckForInternet* checker = environment->CheckForInternet().get();
    if (!checker)
        throw EZeqError(QStringLiteral("The environment has no internet checker"));
    const bool connected = checker->Check();
    environment.Release();
    return connected;
}

QString TZEQ_Portal_Product_Check::GetPortalApiCall()
{
    auto environment = Acquire<TZeqSingle>();
    const QString url = environment->UseTestPortal() ? TestPortalApiUrl() : PortalApiUrl();
    environment.Release();
    return url;
}

QString TZEQ_Portal_Product_Check::ReadZeqGuid()
{
    TRegistryIniFile registry(kQuarnKey);
    // A stored empty string counts as no GUID, so a fresh one is made and written back for the
    // other programs to share.
    const QString existing = registry.ReadString(kCommonSection, kGuidValue, QString());
    if (!existing.isEmpty())
        return existing;
    // The GUID ends up as 36 uppercase characters, hex digits and four hyphens, with the braces
    // removed on the next line.
    QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    guid.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    registry.WriteString(kCommonSection, kGuidValue, guid);
    return guid;
}

void TZEQ_Portal_Product_Check::ReadLastProductCheck()
{
    const TRegistryIniFile registry(FProductRegKey);
    FLastProductCheck = kNoProductCheck;
    if (registry.ValueExists(FProductName, kLastCheckValue)) {
        // A value of any other registry type reads as no bytes, fails the size test and raises
        // just like a binary value of the wrong length.
        const QByteArray bytes = registry.GetDataType(FProductName, kLastCheckValue) == TRegDataType::rdBinary
                                     ? registry.ReadBinaryData(FProductName, kLastCheckValue)
                                     : QByteArray();
        if (bytes.size() != sizeof(std::uint64_t))
            throw ERegistryError(QStringLiteral("Invalid data type for '%1'").arg(kLastCheckValue));
        std::uint64_t little = 0;
        std::memcpy(&little, bytes.constData(), sizeof little);
        // This reverses DateBytes. The stored bytes may form any double, NaN included, which
        // DailyCheckDue guards against.
        FLastProductCheck = std::bit_cast<TDateTime>(qFromLittleEndian(little));
    }
    // The version is read even when no date is recorded; an absent value gives an empty string,
    // which never equals ProductVersion.
    FLastProductVersion = registry.ReadString(FProductName, kLastVersionValue, QString());
}

void TZEQ_Portal_Product_Check::WriteLastProductCheckDate()
{
    TRegistryIniFile registry(FProductRegKey);
    registry.WriteBinaryData(FProductName, kLastCheckValue, DateBytes(FLastProductCheck));
}

void TZEQ_Portal_Product_Check::WriteLastProductCheck()
{
    // Date is today's date, the same value DailyCheckDue compares against.
    FLastProductCheck = Date();
    FLastProductVersion = ProductVersion();
    WriteLastProductCheckDate();
    TRegistryIniFile(FProductRegKey).WriteString(FProductName, kLastVersionValue, FLastProductVersion);
}

void TZEQ_Portal_Product_Check::ResetLastProductCheckDate()
{
    FLastProductCheck = kNoProductCheck;
    WriteLastProductCheckDate();
}

QString TZEQ_Portal_Product_Check::RequestBody(const QString& aComputerName, const QString& aProductName,
                                               const QString& aZeqGUID, int aMajorVersion, int aMinorVersion,
                                               int aReleaseVersion, int aBuild)
{
    // TJson keeps insertion order, so the members go out in this order. Numbers are sent as
    // strings: majorversion 3 becomes "3".
    TJson request = TJson::object();
    request["computername"] = Utf8(aComputerName);
    request["zeqguid"] = Utf8(aZeqGUID);
    request["productname"] = Utf8(aProductName);
    request["majorversion"] = std::to_string(aMajorVersion);
    request["minorversion"] = std::to_string(aMinorVersion);
    request["releaseversion"] = std::to_string(aReleaseVersion);
    request["build"] = std::to_string(aBuild);
    return JsonText(request);
}

void TZEQ_Portal_Product_Check::SendProductCheck(const QString& aComputerName, const QString& aProductName,
                                                 const QString& aZeqGUID, int aMajorVersion, int aMinorVersion,
                                                 int aReleaseVersion, int aBuild)
{
    const QString body = RequestBody(aComputerName, aProductName, aZeqGUID, aMajorVersion, aMinorVersion,
                                     aReleaseVersion, aBuild);
    // Runs on the calling thread. After a caught failure FResponseCode is unchanged and
    // FJsonResults holds the failure's message or error body, which ProcessResponse then reads
    // like any answer.
    FJsonResults = TZEQ_Portal_API::RunProductCheck(body, FResponseCode);
}

void TZEQ_Portal_Product_Check::ProcessResponse()
{
    // Non-JSON text yields a discarded value and leads to "Value 'ok' not found". Valid JSON that
    // is not an object raises EInvalidCast instead. Limit errors from ParsePortalAnswer pass
    // straight through.
    const TJson answer = ParsePortalAnswer(Utf8(FJsonResults));
    const bool parsed = !answer.is_discarded();
    if (parsed && !answer.is_object())
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    const auto ok = parsed ? answer.find("ok") : answer.end();
    if (!parsed || ok == answer.end())
        throw EJsonError(QStringLiteral("Value 'ok' not found"));
    // Example: "ok": "true" is a string, so it raises rather than counting as true.
    if (!ok->is_boolean())
        throw EConvertError(QStringLiteral("Value 'ok' is not a Boolean: %1").arg(AnswerEventText(*ok)));
    FOK = ok->get<bool>();

    // The answer's events are written together: one environment and one
    // transaction for all of them, however many warnings the portal sends.
    std::vector<TEventLogMessage> events;
    if (!FOK)
        events.push_back({QStringLiteral("Product Check failed"), BoundedEventText(FJsonResults), eltError});
    CollectElements(events, answer, "warnings", QStringLiteral("Product Check Warning"), eltWarning);
    CollectElements(events, answer, "errors", QStringLiteral("Product Check Error"), eltError);

    QString portal, version, url;
    try {
        portal = StringMember(answer, "portalURL");
        version = StringMember(answer, "updateVersion");
        url = StringMember(answer, "updateURL");
    } catch (...) {
        // A malformed member fails the check, but what came before it is kept.
        LogEventMessages(events);
        throw;
    }
    // The update event is added after the warnings and errors, so it is logged last.
    if (!url.isEmpty())
        events.push_back({QStringLiteral("Product Update Found"), BoundedEventText(url), eltInformation});
    LogEventMessages(events);  // a failure stores none of them and publishes no update

    // Portal and version may be empty; only a non-empty URL sends the notice.
    if (!url.isEmpty()) {
        TMessageManager::DefaultManager().SendMessage(
            this, std::make_unique<TProductUpdateFoundMessage>(url, portal, version));
    }
}

// Example: process-wide total limits of 5000 ms give 5000; any limit above 25000 ms gives 25000.
std::chrono::milliseconds TZEQ_Portal_Product_Check::NetworkBudget()
{
    // The process-wide limits may be shorter (tests), never longer.
    return std::min<std::chrono::milliseconds>(kNetworkBudget, DefaultHttpLimits().TotalTimeout);
}

void TZEQ_Portal_Product_Check::InterpretAnswer(int aResponseCode, const QString& aJsonResults)
{
    FResponseCode = aResponseCode;
    FJsonResults = aJsonResults;
    ProcessResponse();
}

void TZEQ_Portal_Product_Check::DoProductCheck()
{
    // The budget lives for the whole call, so the probe and the request share it.
    const ScopedHttpTimeBudget budget(NetworkBudget());
    if (!IsConnectedToInternet()) {
        ShowMessage(QStringLiteral("No internet"));
        return;
    }
    // Any failure raised by the request or by ProcessResponse reaches the caller.
    SendProductCheck(FComputerName, FProductName, FZeqGUID, FMajorVersion, FMinorVersion, FReleaseVersion, FBuild);
    ProcessResponse();
}

bool TZEQ_Portal_Product_Check::DailyCheckDue() const
{
    // Only a check recorded for today counts: a date in the future (a clock
    // that was wrong once) or one that is no date at all would otherwise
    // silence the check until that day, or for good.
    const TDateTime today = Date();
    // Example: with today at 45000.0, a recorded 45000.6 counts as checked today, while 45001.0
    // and NaN do not. Even a check made today is due again when the recorded version differs.
    const bool checkedToday = std::isfinite(FLastProductCheck) && FLastProductCheck >= today
        && FLastProductCheck < today + 1;
    return !checkedToday || FLastProductVersion != ProductVersion();
}

bool TZEQ_Portal_Product_Check::BeginDailyCheck()
{
    // The probe comes first, so an offline user sees "No internet" even on a day when no check is
    // due.
    if (!IsConnectedToInternet()) {
        ShowMessage(QStringLiteral("No internet"));
        return false;
    }
    if (!DailyCheckDue())
        return false;
    TMessageManager::DefaultManager().SendMessage(
        this, std::make_unique<TSplashMessage>(QStringLiteral("Checking for product updates...")));
    return true;
}

void TZEQ_Portal_Product_Check::DoDailyProductCheck()
{
    const ScopedHttpTimeBudget budget(NetworkBudget());
    if (!BeginDailyCheck())
        return;
    SendProductCheck(FComputerName, FProductName, FZeqGUID, FMajorVersion, FMinorVersion, FReleaseVersion, FBuild);
    // The check is recorded before the answer is read, so an answer that raises still counts as
    // today's check.
    WriteLastProductCheck();
    ProcessResponse();
}

void TZEQ_Portal_Product_Check::DoProductCheckInThread()
{
    const ScopedHttpTimeBudget budget(NetworkBudget());  // the probe here; the worker has its own limits
    if (!IsConnectedToInternet()) {
        ShowMessage(QStringLiteral("No internet"));
        return;
    }
    // Workers whose end has been handled are of no further use.
    std::erase_if(FThreads, [](const auto& thread) { return thread->Reported; });

    // Reported workers have been erased above. The body is built here on the main thread from the
    // fields, so the worker never touches the check object.
    auto thread = std::make_unique<TProductCheckThread>(
        RequestBody(FComputerName, FProductName, FZeqGUID, FMajorVersion, FMinorVersion, FReleaseVersion, FBuild),
        FResponseCode);
    TProductCheckThread* worker = thread.get();
    // The raw worker pointer stays valid because FThreads owns the worker until it is reported,
    // and the destructor waits for all of them.
    worker->SetOnTerminate([this, worker] { ProductCheckThreadTerminated(*worker); });
    FThreads.push_back(std::move(thread));
    // Started only after it is in FThreads, so ThreadsRunning already counts it and the destructor
    // waits for it.
    worker->Start();
}

void TZEQ_Portal_Product_Check::DoDailyProductCheckInThread()
{
    const ScopedHttpTimeBudget budget(NetworkBudget());
    if (!BeginDailyCheck())
        return;
    DoProductCheckInThread();
    // The date is recorded once the worker has been started (or the inner probe failed), not when
    // its answer arrives.
    WriteLastProductCheck();
}

void TZEQ_Portal_Product_Check::ProductCheckThreadTerminated(TProductCheckThread& aThread)
{
    // Marked first, so even an interpretation that raises leaves the worker uncounted and
    // erasable.
    aThread.Reported = true;
    // An end handler has no caller to raise to: what the plain variant
    // would raise goes to the developers' log, the events written so far stay.
    try {
        InterpretWorkersEnd(aThread);
    } catch (const std::exception& e) {
        TDiagLog::SendException(QStringLiteral("Product check answer"), e);
    } catch (...) {
        TDiagLog::SendMsg(QStringLiteral("Product check answer: unknown failure"));
    }
}

void TZEQ_Portal_Product_Check::InterpretWorkersEnd(TProductCheckThread& aThread)
{
    // A worker whose Execute raised (time-out, TLS failure, oversized answer) leaves the check's
    // code and text untouched; its failure goes to both logs.
    if (const std::exception_ptr failure = aThread.FatalException()) {
        const QString text = ThreadFailureText(failure);
        TDiagLog::SendMsg(QStringLiteral("Product Check Response error %1").arg(text));
        LogEventMessage(QStringLiteral("Product Check Response error"), text, eltError);
        return;
    }
    FResponseCode = aThread.Response;
    FJsonResults = aThread.Results;
    // Only status 200 is interpreted. Any other code, including an unchanged earlier code after a
    // caught failure, goes only to the diagnostic log.
    if (FResponseCode == 200)
        ProcessResponse();
    else
        TDiagLog::SendMsg(QStringLiteral("Product Check Response code %1").arg(FResponseCode));
}

}  // namespace zeq
