/*
 * Sends the product-check request to the portal API and turns its outcome into a status and a
 * text. RunProductCheck sets up a fresh HTTP client: time-outs and body cap no looser than the
 * process-wide ones, HTTPS only, no redirects. It then hands the POST as a callable to
 * HandleExchange. HandleExchange turns a 3xx into a protocol error and logs socket and protocol
 * failures as two events each.
 */
#include "online/portalapi.h"

#include "environment/zeqsingle.h"
#include "online/addressoverride.h"
#include "online/productcheck.h"
#include "platform/diaglog.h"
#include "platform/errors.h"
#include "platform/http.h"

#include <algorithm>

namespace zeq {

namespace {

const char* const kDefaultPortalApiUrl = "https://portal.quarn.com/api/";
const char* const kDefaultTestPortalApiUrl = "https://testportal.quarn.com/api/";
const QByteArray kApiKey = "Hq3TzmV7bN2kRw8YcA5pLx1GfU6sJd9EoK4ta0Mi";

QString ProductCheckAddress()
{
    return TZEQ_Portal_Product_Check::GetPortalApiCall() + QStringLiteral("productcheck");
}

// The first event is the fixed title as an error; the second is the exception's message with its
// stack trace as an exception entry.
void LogFailure(const char* title, const EZeqError& e)
{
    LogEventMessage(QString::fromLatin1(title), QString(), eltError);
    LogEventMessage(e.Message(), QString::fromStdString(e.StackTrace()), eltException);
}

}  // namespace

QString PortalApiUrl()
{
    return HttpsAddressFromEnvironment("ZEQ_PORTAL_API_URL", kDefaultPortalApiUrl);
}

QString TestPortalApiUrl()
{
    return HttpsAddressFromEnvironment("ZEQ_TEST_PORTAL_API_URL", kDefaultTestPortalApiUrl);
}

QString TZEQ_Portal_API::RunProductCheck(const QString& aJsonString, int& Response)
{
    THttpClient client;
    // The process-wide limits may be shorter (tests), never longer.
    client.SetConnectTimeout(std::min(client.Limits().ConnectTimeout, kConnectTimeout));
    client.SetReadTimeout(std::min(client.Limits().ReadTimeout, kReadTimeout));
    client.Limits().TotalTimeout = std::min(client.Limits().TotalTimeout, kTotalTimeout);
    client.Limits().MaxBodySize = std::min(client.Limits().MaxBodySize, kMaxAnswerSize);
    // A 3xx therefore comes back as an answer, and HandleExchange treats it as a failure, so the
    // request and its headers go to no other address.
    client.SetFollowRedirects(false);
    client.SetHttpsOnly(true);  // the key goes with every request
    client.SetHeader("Accept", "application/json");
    client.SetHeader("x-api-key", kApiKey);
    client.SetHeader("Authorization", "Basic " + QByteArray(":").toBase64());

    const QByteArray body = aJsonString.toUtf8();
    return HandleExchange(
        [&] {
            TDiagLog::Send(ProductCheckAddress(), aJsonString);
            return client.Post(ProductCheckAddress(), body, "application/json");
        },
        Response);
}

QString TZEQ_Portal_API::HandleExchange(const std::function<THttpResponse()>& aExchange, int& Response)
{
    try {
        const THttpResponse answer = aExchange();
        // Not followed, so not an answer: handled like any other status we do not accept.
        if (answer.StatusCode >= 300 && answer.StatusCode < 400)
            throw EHttpProtocolError(answer.StatusLine, answer.StatusCode, answer.ReasonPhrase, answer.Body);
        // Response is written only here; after a caught failure it keeps whatever value the caller
        // passed in.
        Response = answer.StatusCode;
        return answer.Text();
    } catch (const ESocketError& e) {
        LogFailure("EIdSocketError Running Product Check", e);
        return e.Message();
    } catch (const EHttpProtocolError& e) {
        LogFailure("EIdHTTPProtocolException Running Product Check", e);
        return e.ErrorMessage();
    }
}

}  // namespace zeq
