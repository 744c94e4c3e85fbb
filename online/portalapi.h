#pragma once
// Client of the vendor portal's HTTPS API. Stateless: every call builds its
// own HTTP client and sends one request.
#include "platform/http.h"

#include <QString>

#include <chrono>
#include <functional>
#include <cstdint>

namespace zeq {

// The API base addresses (HTTPS, ending in "/api/"): $ZEQ_PORTAL_API_URL and
// $ZEQ_TEST_PORTAL_API_URL when set; an override that is not https:// raises.
QString PortalApiUrl();
QString TestPortalApiUrl();

class TZEQ_Portal_API {
public:
    // A portal that accepts the connection and then stays silent this long
    // ends the request, so the window never waits for ever.
    static constexpr std::chrono::milliseconds kReadTimeout{30000};
    static constexpr std::chrono::milliseconds kConnectTimeout{10000};
    // A whole request, however slowly the portal sends.
    static constexpr std::chrono::milliseconds kTotalTimeout{30000};
    // The answer after decompression: far above any real one.
    static constexpr std::int64_t kMaxAnswerSize = 1024 * 1024;

    // POSTs aJsonString to "productcheck" below the API base address. On an
    // answer Response becomes its status and the body is returned. A refused,
    // reset or unresolved connection and an error status (4xx, 5xx, or a
    // redirect, which is not followed) are logged as two events each and
    // return the failure's message or the error body, Response untouched.
    // Everything else (time-outs, TLS failures, an answer over kMaxAnswerSize)
    // is raised.
    static QString RunProductCheck(const QString& aJsonString, int& Response);
    // RunProductCheck's handling of one exchange, whoever makes it: the
    // answer's status and text, or the failure logged and its text returned.
    static QString HandleExchange(const std::function<THttpResponse()>& aExchange, int& Response);
};

}  // namespace zeq
