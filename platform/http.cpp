/*
 * Carries out each request of THttpClient with one libcurl easy handle, driven through a multi
 * handle in 100 ms slices. Perform checks the address and the thread's time budget, then
 * configures the handle with limits, TLS checks, headers and callbacks. RunTransfer loops until
 * curl finishes, or until the cancel check, the deadline or the read time-out stops it. OnBody,
 * OnHeader and OnProgress fill a TTransfer that the loop and Perform then read, and its flags pick
 * the exception raised. Default limits are process-wide behind a mutex; the time budget is per
 * thread, and a request that gets past its first checks subtracts its elapsed time on the way out,
 * thrown or not.
 */
#include "platform/http.h"

#include "platform/errors.h"

#include <QStringDecoder>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace zeq {

namespace {

// Guards gDefaultLimits, which each new THttpClient copies and ScopedHttpLimitsOverride swaps,
// possibly from different threads.
std::mutex gLimitsMutex;
THttpLimits gDefaultLimits;
// Per thread, so a budget on one thread never shortens requests on another; empty when no
// ScopedHttpTimeBudget owns it.
thread_local std::optional<ScopedHttpTimeBudget::TState> tBudget;

void InitCurlOnce()
{
    // curl_global_init must run before the first easy handle and is not itself thread-safe;
    // call_once runs it once, and a throw leaves the flag unset so a later request tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw EHttpError(QStringLiteral("The HTTP library could not be initialised"));
    });
}

struct TCurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using TClock = std::chrono::steady_clock;

// State shared with the callbacks of one transfer.
struct TTransfer {
    // Filled by OnBody and OnHeader, then moved out by Perform on success.
    THttpResponse Response;
    std::int64_t MaxBodySize = 0;
    std::chrono::milliseconds ReadTimeout{0};
    // Points at the client's FCancelled; the loop calls it only when the std::function is
    // non-empty.
    const std::function<bool()>* Cancelled = nullptr;
    // Moved forward by all three callbacks and compared with ReadTimeout by RunTransfer.
    TClock::time_point LastActivity = TClock::now();
    TClock::time_point Deadline = TClock::time_point::max();
    curl_off_t LastUploaded = 0;
    // Each flag records which stop produced the curl error, since the loop's stops all return
    // CURLE_ABORTED_BY_CALLBACK and an oversize body comes back as a write error.
    bool BodyTooLarge = false;
    bool ReadTimedOut = false;
    bool DeadlinePassed = false;
    bool WasCancelled = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    const size_t bytes = size * count;
    t->LastActivity = TClock::now();
    // Example: MaxBodySize 64 MiB, 10 bytes short of it already held, a 16-byte chunk arrives: 16
    // > 10, so the chunk is refused. Perform then reports the size limit rather than curl's write
    // error.
    if (t->Response.Body.size() + static_cast<std::int64_t>(bytes) > t->MaxBodySize) {
        t->BodyTooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    t->Response.Body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

void TakeHeaderLine(THttpResponse& response, const QByteArray& raw)
{
    const QByteArray line = raw.trimmed();
    // Example: "HTTP/1.1 404 Not Found" splits into four parts, StatusCode 404, reasonAt 8+3+2 =
    // 13, reason "Not Found". "HTTP/2 200" has two parts, so the reason is empty.
    if (line.startsWith("HTTP/")) {
        // Every response of a redirect chain starts a new header block; keep the last.
        response.Headers.clear();
        response.StatusLine = QString::fromLatin1(line);
        const QList<QByteArray> parts = line.split(' ');
        response.StatusCode = parts.size() > 1 ? parts[1].toInt() : 0;
        const qsizetype reasonAt = parts.size() > 2 ? parts[0].size() + parts[1].size() + 2 : line.size();
        response.ReasonPhrase = QString::fromLatin1(line.mid(reasonAt)).trimmed();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        response.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    const size_t bytes = size * count;
    t->LastActivity = TClock::now();
    // curl passes one header line at a time, with its line ending, which TakeHeaderLine trims.
    TakeHeaderLine(t->Response, QByteArray(data, static_cast<qsizetype>(bytes)));
    return bytes;
}

// Sending a body counts as activity too; the transfer loop judges silence.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* t = static_cast<TTransfer*>(user);
    // curl calls this periodically even when nothing moves, so only a change in the uploaded count
    // counts as activity; otherwise a stalled upload would never time out.
    if (uploaded != t->LastUploaded) {
        t->LastUploaded = uploaded;
        t->LastActivity = TClock::now();
    }
    return 0;
}

size_t OnStreamBody(char* buffer, size_t size, size_t count, void* user)
{
    const auto& read = *static_cast<const THttpClient::TBodyReader*>(user);
    const std::size_t bytes = read(buffer, size * count);
    // Any other value is a byte count, and 0 ends the chunked body.
    return bytes == THttpClient::kAbortBody ? CURL_READFUNC_ABORT : bytes;
}

// These codes become ESocketError in Perform; every other curl failure becomes EHttpError.
bool IsSocketLevel(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

struct TMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Drives one transfer in slices, so that a cancel request or a silent peer
// is noticed within a slice rather than at curl's once-a-second progress call.
CURLcode RunTransfer(CURL* handle, TTransfer& transfer)
{
    constexpr int kSliceMs = 100;
    // A multi handle per transfer, freed on return; an easy handle only reports results in slices
    // this way.
    std::unique_ptr<CURLM, TMultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        throw EHttpError(QStringLiteral("HTTP client set-up failed"));
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;  // reported as a general failure
            break;
        }
        // Nothing running means curl has finished; the result comes from this handle's DONE
        // message and stays CURLE_OK if none is read.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle)
                    result = msg->data.result;
            break;
        }
        // Checked before the clock, so a cancel that coincides with the deadline is reported as
        // cancelled.
        if (transfer.Cancelled && *transfer.Cancelled && (*transfer.Cancelled)()) {
            transfer.WasCancelled = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        const TClock::time_point now = TClock::now();
        if (now >= transfer.Deadline) {
            transfer.DeadlinePassed = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Example: ReadTimeout 30000 ms and the last byte 30.05 s ago: the loop stops at most one
        // slice after silence passes the limit.
        if (now - transfer.LastActivity > transfer.ReadTimeout) {
            transfer.ReadTimedOut = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Returns early on socket activity, or after 100 ms at most, so the checks above run at
        // least every slice.
        curl_multi_poll(multi.get(), nullptr, 0, kSliceMs, nullptr);
    }
    // Detached so Perform can still query the easy handle after the multi handle is freed.
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

template<class T>
void SetOption(CURL* handle, CURLoption option, T value)
{
    // Any failing option, including one the linked curl does not know, aborts set-up with curl's
    // own text.
    if (const CURLcode rc = curl_easy_setopt(handle, option, value); rc != CURLE_OK)
        throw EHttpError(QStringLiteral("HTTP client set-up failed: %1").arg(QString::fromUtf8(curl_easy_strerror(rc))));
}

long Milliseconds(std::chrono::milliseconds value)
{
    // curl reads 0 as no limit or its default for these time-outs, so zero and negative values
    // become 1 ms.
    return static_cast<long>(value.count() > 0 ? value.count() : 1);
}

bool IsHttpsAddress(const QString& url)
{
    // Used only for the early check; curl's protocol lists enforce the same rule on redirects.
    return url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace

THttpLimits DefaultHttpLimits()
{
    std::lock_guard lock(gLimitsMutex);
    return gDefaultLimits;
}

// Saves the current defaults and restores them when destroyed; clients built meanwhile copy the
// override, while existing ones keep their limits.
ScopedHttpLimitsOverride::ScopedHttpLimitsOverride(const THttpLimits& limits)
{
    std::lock_guard lock(gLimitsMutex);
    FPrevious = gDefaultLimits;
    gDefaultLimits = limits;
}

ScopedHttpLimitsOverride::~ScopedHttpLimitsOverride()
{
    std::lock_guard lock(gLimitsMutex);
    gDefaultLimits = FPrevious;
}

// Only the outermost budget on a thread owns the state; nested ones neither replace nor clear it.
ScopedHttpTimeBudget::ScopedHttpTimeBudget(std::chrono::milliseconds budget) : FOwner(!tBudget)
{
    if (FOwner)
        tBudget = TState{budget, budget};
}

ScopedHttpTimeBudget::~ScopedHttpTimeBudget()
{
    if (FOwner)
        tBudget.reset();
}

std::optional<ScopedHttpTimeBudget::TState> ScopedHttpTimeBudget::Current()
{
    return tBudget;
}

QByteArray THttpResponse::Header(const QByteArray& name) const
{
    // Searched from the end, so the last header of a repeated name wins.
    for (auto it = Headers.crbegin(); it != Headers.crend(); ++it)
        if (it->Name.compare(name, Qt::CaseInsensitive) == 0)
            return it->Value;
    return {};
}

QString THttpResponse::Text() const
{
    const QByteArray contentType = Header("Content-Type");
    // Searches a lower-cased copy but slices the original, which keeps the same length. Example:
    // `text/html; Charset="ISO-8859-1"; q=1` gives `"ISO-8859-1"`, cut at ';' and unquoted to
    // ISO-8859-1; an unknown name falls back to UTF-8.
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = contentType.mid(at + 8);
        if (const qsizetype end = charset.indexOf(';'); end >= 0)
            charset.truncate(end);
        charset = charset.trimmed();
        if (charset.size() > 1 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(Body);
    }
    return QString::fromUtf8(Body);
}

THttpResponse ParseHttpResponse(const QByteArray& aRaw)
{
    THttpResponse response;
    qsizetype at = 0;
    while (at < aRaw.size()) {
        // Lines split at '\n'; the '\r' of CRLF goes with trimming. Without a blank line, at ends
        // at size+1, which the min below keeps in range for an empty body.
        qsizetype end = aRaw.indexOf('\n', at);
        if (end < 0)
            end = aRaw.size();
        const QByteArray line = aRaw.mid(at, end - at);
        at = end + 1;
        if (line.trimmed().isEmpty())
            break;  // the blank line before the body
        TakeHeaderLine(response, line);
    }
    response.Body = aRaw.mid(std::min(at, aRaw.size()));
    return response;
}

// Copies the defaults once; a later override does not change this client.
THttpClient::THttpClient() : FLimits(DefaultHttpLimits()) {}

void THttpClient::SetHeader(const QByteArray& name, const QByteArray& value)
{
    // Replaces by case-insensitive name. An empty value is kept and later sent as "Name:", which
    // tells curl to drop that header.
    FHeaders.removeIf([&](const THttpHeader& h) { return h.Name.compare(name, Qt::CaseInsensitive) == 0; });
    FHeaders.append({name, value});
}

THttpResponse THttpClient::Get(const QString& url)
{
    return Perform(url, nullptr);
}

THttpResponse THttpClient::Post(const QString& url, const QByteArray& body, const QByteArray& contentType)
{
    // Stored on the client, so this Content-Type also goes with its later requests.
    SetHeader("Content-Type", contentType);
    return Perform(url, &body);
}

THttpResponse THttpClient::PostStream(const QString& url, const TBodyReader& read, const QByteArray& contentType)
{
    SetHeader("Content-Type", contentType);
    return Perform(url, nullptr, &read);
}

THttpResponse THttpClient::Perform(const QString& url, const QByteArray* postBody, const TBodyReader* streamBody)
{
    // Refused before any time is spent on the budget.
    if (FHttpsOnly && !IsHttpsAddress(url))
        throw EHttpError(QStringLiteral("%1 is not an https:// address").arg(url));
    // The whole request, redirects included, ends by the earlier of its own
    // time-out and what is left of the thread's time budget.
    const TClock::time_point started = TClock::now();
    const std::optional<ScopedHttpTimeBudget::TState> budget = ScopedHttpTimeBudget::Current();
    // Example: budget Left 3000 ms and TotalTimeout 120000 ms gives a deadline 3 s away and a
    // message naming the budget. Left can fall to zero or below after earlier requests, and the
    // request is then refused at once.
    const bool budgetRules = budget && budget->Left < FLimits.TotalTimeout;
    const std::chrono::milliseconds remaining = budgetRules ? budget->Left : FLimits.TotalTimeout;
    const TClock::time_point deadline = started + remaining;
    auto timedOut = [&] {
        return budgetRules ? EHttpError(QStringLiteral("Request to %1 timed out: the %2 ms allowed for the network ran out")
                                            .arg(url).arg(budget->Budget.count()))
                           : EHttpError(QStringLiteral("Request to %1 timed out after %2 ms")
                                            .arg(url).arg(FLimits.TotalTimeout.count()));
    };
    if (remaining.count() <= 0)
        throw timedOut();
    // However the request ends, its time is spent.
    struct TSpend {
        TClock::time_point Started;
        ~TSpend()
        {
            if (tBudget)
                tBudget->Left -= std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Started);
        }
    } spend{started};

    InitCurlOnce();
    std::unique_ptr<CURL, TCurlDeleter> handle(curl_easy_init());
    if (!handle)
        throw EHttpError(QStringLiteral("HTTP client set-up failed"));
    CURL* h = handle.get();

    // Lives on this frame; curl gets its address as callback data only during RunTransfer.
    TTransfer transfer;
    transfer.MaxBodySize = FLimits.MaxBodySize;
    transfer.ReadTimeout = FLimits.ReadTimeout;
    transfer.Cancelled = &FCancelled;
    transfer.Deadline = deadline;
    // curl writes its failure text here, and the message below prefers it.
    char errorText[CURL_ERROR_SIZE] = {};

    const QByteArray address = url.toUtf8();
    SetOption(h, CURLOPT_URL, address.constData());
    SetOption(h, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM: we run on many threads
    // HTTP/1.1 keeps reason phrases, which error messages show.
    SetOption(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Restricting redirect protocols as well makes https-only hold for each hop.
    SetOption(h, CURLOPT_PROTOCOLS_STR, FHttpsOnly ? "https" : "http,https");
    SetOption(h, CURLOPT_REDIR_PROTOCOLS_STR, FHttpsOnly ? "https" : "http,https");
    // A name look-up still running when we give up is left to end on its own
    // thread rather than waited for.
    SetOption(h, CURLOPT_QUICK_EXIT, 1L);
    SetOption(h, CURLOPT_FOLLOWLOCATION, FFollowRedirects ? 1L : 0L);
    SetOption(h, CURLOPT_MAXREDIRS, static_cast<long>(FLimits.MaxRedirects));
    // The transfer loop ends the request at the deadline; curl's own limits,
    // a little later, only back it up.
    const std::chrono::milliseconds backstop = remaining + std::chrono::milliseconds(1000);
    SetOption(h, CURLOPT_CONNECTTIMEOUT_MS,
              Milliseconds(FLimits.ConnectTimeout < remaining ? FLimits.ConnectTimeout : backstop));
    SetOption(h, CURLOPT_TIMEOUT_MS, Milliseconds(backstop));
    SetOption(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FLimits.MaxBodySize));
    SetOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Trusts only that bundle; CAPATH is cleared so no default directory is consulted.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty()) {
        SetOption(h, CURLOPT_CAINFO, caFile.constData());
        SetOption(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // An empty string accepts every encoding curl supports and has curl decode it, so OnBody
    // counts decoded bytes.
    SetOption(h, CURLOPT_ACCEPT_ENCODING, "");
    SetOption(h, CURLOPT_USERAGENT, "ZEQ/1.0");
    SetOption(h, CURLOPT_ERRORBUFFER, errorText);
    SetOption(h, CURLOPT_WRITEFUNCTION, &OnBody);
    SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    SetOption(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    SetOption(h, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    SetOption(h, CURLOPT_NOPROGRESS, 0L);
    SetOption(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    SetOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    if (postBody) {
        SetOption(h, CURLOPT_POST, 1L);
        SetOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
        // curl reads the caller's buffer in place; body stays alive for the whole call.
        SetOption(h, CURLOPT_POSTFIELDS, postBody->constData());
    } else if (streamBody) {
        SetOption(h, CURLOPT_POST, 1L);
        SetOption(h, CURLOPT_READFUNCTION, &OnStreamBody);
        SetOption(h, CURLOPT_READDATA, const_cast<void*>(static_cast<const void*>(streamBody)));
        // A body produced while it is sent cannot be sent again, so redirects are off regardless
        // of FFollowRedirects.
        SetOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    }

    std::unique_ptr<curl_slist, TSlistDeleter> headers;
    auto addHeader = [&](const QByteArray& line) {
        // curl_slist_append leaves the old list intact on failure. On success it returns the head,
        // which can be the same pointer, so the old one is released before reset to avoid freeing
        // it.
        curl_slist* grown = curl_slist_append(headers.get(), line.constData());
        if (!grown)
            throw EHttpError(QStringLiteral("HTTP client set-up failed: out of memory"));
        (void)headers.release();
        headers.reset(grown);
    };
    // An empty value removes curl's default Expect header.
    addHeader("Expect:");  // no 100-continue round trip before a POST body
    if (streamBody)
        addHeader("Transfer-Encoding: chunked");  // the size is known only at the end
    for (const THttpHeader& header : FHeaders)
        addHeader(header.Value.isEmpty() ? header.Name + ':' : header.Name + ": " + header.Value);
    SetOption(h, CURLOPT_HTTPHEADER, headers.get());

    // Restarted here so set-up time does not count as silence.
    transfer.LastActivity = TClock::now();
    const CURLcode rc = RunTransfer(h, transfer);

    if (rc != CURLE_OK) {
        QString message = QString::fromUtf8(errorText).trimmed();
        if (message.isEmpty())
            message = QString::fromUtf8(curl_easy_strerror(rc));
        // The flags are checked before the curl code, because the code alone cannot tell the
        // loop's stops apart.
        if (transfer.BodyTooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            throw EHttpError(QStringLiteral("Response from %1 is larger than %2 bytes").arg(url).arg(FLimits.MaxBodySize));
        // curl's own time-out counts as the deadline only once the deadline has passed; an earlier
        // one, such as a connect time-out, gets curl's message.
        if (transfer.DeadlinePassed || (rc == CURLE_OPERATION_TIMEDOUT && TClock::now() >= deadline))
            throw timedOut();
        if (transfer.ReadTimedOut)
            throw EHttpError(QStringLiteral("Read timed out after %1 ms waiting for %2")
                                 .arg(FLimits.ReadTimeout.count()).arg(url));
        if (transfer.WasCancelled)
            throw EHttpError(QStringLiteral("Request to %1 cancelled").arg(url));
        if (IsSocketLevel(rc))
            throw ESocketError(message);
        throw EHttpError(message);
    }

    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        transfer.Response.EffectiveUrl = QString::fromUtf8(effective);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // curl's code replaces the one parsed from the last status line.
    transfer.Response.StatusCode = static_cast<int>(status);

    THttpResponse& response = transfer.Response;
    // With following on, a 3xx curl left unfollowed is raised; with following off, the caller gets
    // the 3xx response.
    const bool unfollowedRedirect = status >= 300 && status < 400 && FFollowRedirects;
    if (status >= 400 || unfollowedRedirect)
        throw EHttpProtocolError(response.StatusLine, response.StatusCode, response.ReasonPhrase, response.Body);
    // response refers into transfer, so it is moved out rather than copied.
    return std::move(response);
}

}  // namespace zeq
