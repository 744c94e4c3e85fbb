#pragma once
// Synchronous HTTP(S) client over libcurl: one easy handle per request, so an
// object may be used from any thread (one request at a time per object).
//
// Failures are raised as:
//   ESocketError        name not resolved, connection refused or reset, network unreachable
//   EHttpProtocolError  a status the client does not accept (4xx, 5xx; 3xx left after redirects)
//   EHttpError          everything else: time-outs, TLS failures, redirect loops, oversize bodies
//                       (counted after decompression), a cancelled request, an address the
//                       client may not use
// Certificates are always verified; SSL_CERT_FILE, when set, names the CA bundle.
#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace zeq {

struct THttpHeader {
    QByteArray Name;
    QByteArray Value;
};

struct THttpResponse {
    int StatusCode = 0;
    QString StatusLine;    // "HTTP/1.1 200 OK"
    QString ReasonPhrase;  // "OK"; empty over HTTP/2
    QList<THttpHeader> Headers;  // of the final response, in arrival order
    QByteArray Body;
    QString EffectiveUrl;  // after redirects

    // Value of the last header with that name (case-insensitive), or empty.
    QByteArray Header(const QByteArray& name) const;
    // Body decoded with the charset of Content-Type; UTF-8 when none or unknown.
    QString Text() const;
};

// Limits applied to every request unless the client sets its own.
struct THttpLimits {
    std::chrono::milliseconds ConnectTimeout{10000};  // TCP and TLS handshake
    std::chrono::milliseconds ReadTimeout{30000};     // longest time with no byte sent or received
    std::chrono::milliseconds TotalTimeout{120000};   // whole request, redirects included
    int MaxRedirects = 10;
    std::int64_t MaxBodySize = 64LL * 1024 * 1024;  // after decompression
};

THttpLimits DefaultHttpLimits();

// Replaces the process-wide default limits until destroyed (tests).
class ScopedHttpLimitsOverride {
public:
    explicit ScopedHttpLimitsOverride(const THttpLimits& limits);
    ~ScopedHttpLimitsOverride();
    ScopedHttpLimitsOverride(const ScopedHttpLimitsOverride&) = delete;
    ScopedHttpLimitsOverride& operator=(const ScopedHttpLimitsOverride&) = delete;

private:
    THttpLimits FPrevious;
};

// While one exists, the requests made on its thread share this much time on
// the network, however it behaves (silence, a trickle, a stalled handshake, a
// slow name look-up): a request ends when the time is used up, and one made
// after that is refused at once. Time between requests (a dialog the user
// reads) is not counted. A nested one changes nothing. For callers that must
// not keep the user waiting, such as a program's start.
class ScopedHttpTimeBudget {
public:
    explicit ScopedHttpTimeBudget(std::chrono::milliseconds budget);
    ~ScopedHttpTimeBudget();
    ScopedHttpTimeBudget(const ScopedHttpTimeBudget&) = delete;
    ScopedHttpTimeBudget& operator=(const ScopedHttpTimeBudget&) = delete;

    struct TState {
        std::chrono::milliseconds Budget;  // as given, for messages
        std::chrono::milliseconds Left;
    };
    // The budget in force on this thread, if any.
    static std::optional<TState> Current();

private:
    bool FOwner = false;
};

// One response as it arrives: the status line, header lines and the body, with
// no transfer or content coding (which the client undoes before this point).
// What the client would make of it, for reading answers without a network.
THttpResponse ParseHttpResponse(const QByteArray& aRaw);

class THttpClient {
public:
    THttpClient();

    THttpLimits& Limits() { return FLimits; }
    void SetConnectTimeout(std::chrono::milliseconds timeout) { FLimits.ConnectTimeout = timeout; }
    void SetReadTimeout(std::chrono::milliseconds timeout) { FLimits.ReadTimeout = timeout; }
    void SetFollowRedirects(bool follow) { FFollowRedirects = follow; }
    bool FollowRedirects() const { return FFollowRedirects; }
    // Refuses any address but https://, redirects included: for requests
    // that carry a secret.
    void SetHttpsOnly(bool httpsOnly) { FHttpsOnly = httpsOnly; }
    // Replaces a header of the same name; an empty value suppresses the header.
    void SetHeader(const QByteArray& name, const QByteArray& value);
    // Polled while a request runs; returning true abandons it with EHttpError.
    void SetCancelCheck(std::function<bool()> cancelled) { FCancelled = std::move(cancelled); }

    THttpResponse Get(const QString& url);
    THttpResponse Post(const QString& url, const QByteArray& body,
                       const QByteArray& contentType = "application/json");

    // Fills `buffer` with up to `size` bytes of a body made while it is sent;
    // returns how many, 0 at its end, or kAbortBody to abandon the request.
    // May block until bytes are ready. Must not throw.
    using TBodyReader = std::function<std::size_t(char* buffer, std::size_t size)>;
    static constexpr std::size_t kAbortBody = static_cast<std::size_t>(-1);
    // A POST whose body is sent in chunks as `read` gives it, so that a large
    // body is never held whole. It cannot be sent again: no redirects.
    THttpResponse PostStream(const QString& url, const TBodyReader& read,
                             const QByteArray& contentType = "application/json");

private:
    THttpResponse Perform(const QString& url, const QByteArray* postBody, const TBodyReader* streamBody = nullptr);

    THttpLimits FLimits;
    bool FFollowRedirects = false;
    bool FHttpsOnly = false;
    QList<THttpHeader> FHeaders;
    std::function<bool()> FCancelled;
};

}  // namespace zeq
