/*
 * Exercises THttpClient against a local HTTPS test server whose certificates come from a test
 * authority made once per suite. The tests cover GET and POST, charset decoding, redirects and
 * error statuses. A parameterised table of failures checks each failure's error class and message
 * under short limits. Later tests cover cancellation, concurrent clients, body limits after
 * decompression, nested per-thread time budgets and refusal of plain-http addresses. Each test
 * builds its own server and routes, so results do not depend on test order.
 */
#include "platform/errors.h"
#include "platform/http.h"

#include "httpsserver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace zeq;
using namespace zeq::test;
using namespace std::chrono_literals;

namespace {

class HttpClient : public ::testing::Test {
protected:
    // The PKI and its folder are made once for the whole suite, and SSL_CERT_FILE points at its CA
    // so the client trusts the test server's certificates.
    static void SetUpTestSuite()
    {
        sDir = new QTemporaryDir;
        sPki = new TTestPki(sDir->path());
        qputenv("SSL_CERT_FILE", sPki->CaFile().toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        // The variable is cleared before the PKI files are deleted, so nothing after the suite is
        // left pointing at a file that is gone.
        qunsetenv("SSL_CERT_FILE");
        delete sPki;
        delete sDir;
    }

    // Short limits so that every failure shows within a second or two.
    THttpLimits FastLimits() const
    {
        THttpLimits limits;
        limits.ConnectTimeout = 1000ms;
        limits.ReadTimeout = 1000ms;
        limits.TotalTimeout = 3000ms;
        limits.MaxRedirects = 5;
        // One mebibyte is the cap the HugeBody case runs into against an endless response.
        limits.MaxBodySize = 1024 * 1024;
        return limits;
    }

    // Heap pointers, because these live from SetUpTestSuite to TearDownTestSuite, beyond any
    // single test's fixture object.
    static QTemporaryDir* sDir;
    static TTestPki* sPki;
};

QTemporaryDir* HttpClient::sDir = nullptr;
TTestPki* HttpClient::sPki = nullptr;

}  // namespace

TEST_F(HttpClient, GetReturnsStatusHeadersAndBody)
{
    THttpsServer server(*sPki);
    server.SetRoute("/", {TRoute::TMode::Answer, 200, "hello", {{"X-Probe", "one"}}});
    THttpClient client;
    const THttpResponse r = client.Get(server.Url("/"));
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.StatusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.ReasonPhrase, "OK");
    EXPECT_EQ(r.Body, "hello");
    // Header lookup is expected to ignore case: the route set "X-Probe" and it is read back as
    // "x-probe".
    EXPECT_EQ(r.Header("x-probe"), "one");
}

TEST_F(HttpClient, PostSendsBodyAndCustomHeaders)
{
    THttpsServer server(*sPki);
    server.SetRoute("/api/productcheck", {TRoute::TMode::Answer, 200, R"({"ok":true})", {}});
    THttpClient client;
    client.SetHeader("x-api-key", "secret");
    const THttpResponse r = client.Post(server.Url("/api/productcheck"), R"({"a":1})");
    EXPECT_EQ(r.Text(), R"({"ok":true})");
    ASSERT_EQ(server.RequestBodies().size(), 1);
    EXPECT_EQ(server.RequestBodies()[0], R"({"a":1})");
    // The header block is lowercased so the checks do not depend on how the client capitalises the
    // method or header names.
    const QByteArray head = server.RequestHeaders()[0].toLower();
    EXPECT_TRUE(head.startsWith("post /api/productcheck "));
    EXPECT_TRUE(head.contains("x-api-key: secret"));
    EXPECT_TRUE(head.contains("content-type: application/json"));
}

TEST_F(HttpClient, TextUsesTheDeclaredCharset)
{
    THttpsServer server(*sPki);
    // "caf\xe9" is "café" in ISO-8859-1, so Text must decode by the declared charset; the second
    // route declares none and its bytes must be read as UTF-8. Both give the same string.
    server.SetRoute("/", {TRoute::TMode::Answer, 200, "caf\xe9", {{"Content-Type", "text/plain; charset=ISO-8859-1"}}});
    server.SetRoute("/utf8", {TRoute::TMode::Answer, 200, "caf\xc3\xa9", {{"Content-Type", "text/plain"}}});
    THttpClient client;
    EXPECT_EQ(client.Get(server.Url("/")).Text(), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(client.Get(server.Url("/utf8")).Text(), QString::fromUtf8("caf\xc3\xa9"));
}

TEST_F(HttpClient, RedirectsFollowedOnlyWhenAsked)
{
    THttpsServer server(*sPki);
    server.SetRoute("/old", {TRoute::TMode::Answer, 302, "", {{"Location", "/new"}}});
    server.SetRoute("/new", {TRoute::TMode::Answer, 200, "moved here", {}});
    THttpClient client;

    // Redirects are off by default, so the 302 itself comes back with its Location header intact.
    const THttpResponse unfollowed = client.Get(server.Url("/old"));
    EXPECT_EQ(unfollowed.StatusCode, 302);
    EXPECT_EQ(unfollowed.Header("Location"), "/new");

    client.SetFollowRedirects(true);
    const THttpResponse followed = client.Get(server.Url("/old"));
    EXPECT_EQ(followed.StatusCode, 200);
    EXPECT_EQ(followed.Body, "moved here");
    // EffectiveUrl reports where the redirect chain ended, not the address first asked for.
    EXPECT_EQ(followed.EffectiveUrl, server.Url("/new"));
}

TEST_F(HttpClient, ErrorStatusRaisesProtocolErrorWithStatusAndBody)
{
    THttpsServer server(*sPki);
    server.SetRoute("/denied", {TRoute::TMode::Answer, 403, R"({"error":"bad key"})", {}});
    THttpClient client;
    try {
        // "/missing" has no route, so the server answers 404, and the client is expected to raise
        // instead of returning the response.
        client.Get(server.Url("/missing"));
        FAIL() << "404 accepted";
    } catch (const EHttpProtocolError& e) {
        EXPECT_EQ(e.StatusCode(), 404);
        // Message holds the whole status line, ReasonPhrase only its text part.
        EXPECT_EQ(e.Message(), "HTTP/1.1 404 Not Found");
        EXPECT_EQ(e.ReasonPhrase(), "Not Found");
    }
    try {
        client.Post(server.Url("/denied"), "{}");
        FAIL() << "403 accepted";
    } catch (const EHttpProtocolError& e) {
        EXPECT_EQ(e.StatusCode(), 403);
        // ErrorMessage carries the response body, so the server's explanation reaches whoever
        // catches the error.
        EXPECT_EQ(e.ErrorMessage(), R"({"error":"bad key"})");
    }
}

// Every way a request can fail, with the error class it must raise. Each
// case must end within the short limits, never hang.
struct TFailureCase {
    const char* Name;
    // The certificate the server presents; Good unless the case is about certificate checks.
    TTestPki::TCert Cert;
    // Optional extra setup run after the default "/" route exists, such as adding a hanging route
    // or stalling the handshake.
    std::function<void(THttpsServer&)> Arrange;
    QByteArray Path;
    // When true the request goes to ClosedPort() instead of the server, so nothing accepts the
    // connection.
    bool RefusedPort;
    // Socket cases must raise ESocketError; Other cases must raise another EHttpError whose
    // message contains MessagePart, compared without case.
    enum { Socket, Other } Kind;
    const char* MessagePart;
};

// Lets gtest show a case by its name in failure output instead of dumping its bytes.
void PrintTo(const TFailureCase& c, std::ostream* out)
{
    *out << c.Name;
}

class HttpClientFailures : public HttpClient, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(HttpClientFailures, RaiseTheirErrorClassWithinTheLimits)
{
    const TFailureCase& c = GetParam();
    // The scoped override is what applies FastLimits here, since the client made below never sets
    // limits itself.
    ScopedHttpLimitsOverride limits(FastLimits());
    THttpsServer server(*sPki, c.Cert);
    server.SetRoute("/", {TRoute::TMode::Answer, 200, "fine", {}});
    if (c.Arrange)
        c.Arrange(server);
    const QString url = c.RefusedPort ? QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort()) : server.Url(c.Path);

    THttpClient client;
    // Following is on so RedirectLoop runs into the redirect cap rather than returning the first
    // 302.
    client.SetFollowRedirects(true);
    // Handlers are tried top to bottom, so the narrower classes come before EHttpError; a protocol
    // error means a status came back, which no case expects.
    try {
        client.Get(url);
        FAIL() << "request succeeded";
    } catch (const EHttpProtocolError& e) {
        FAIL() << "protocol error: " << e.what();
    } catch (const ESocketError& e) {
        EXPECT_EQ(c.Kind, TFailureCase::Socket) << e.what();
    } catch (const EHttpError& e) {
        EXPECT_EQ(c.Kind, TFailureCase::Other) << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String(c.MessagePart), Qt::CaseInsensitive)) << e.what();
    }
}

// Every case must end in an exception; the last lambda names each generated test after the case's
// Name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientFailures,
    ::testing::Values(
        TFailureCase{"ConnectionRefused", TTestPki::TCert::Good, nullptr, "/", true, TFailureCase::Socket, ""},
        TFailureCase{"SelfSigned", TTestPki::TCert::SelfSigned, nullptr, "/", false, TFailureCase::Other, "certificate"},
        TFailureCase{"Expired", TTestPki::TCert::Expired, nullptr, "/", false, TFailureCase::Other, "expired"},
        TFailureCase{"WrongName", TTestPki::TCert::WrongName, nullptr, "/", false, TFailureCase::Other, "127.0.0.1"},
        TFailureCase{"StalledHandshake", TTestPki::TCert::Good,
                     [](THttpsServer& s) { s.SetStallHandshake(true); }, "/", false, TFailureCase::Other, "time"},
        TFailureCase{"HungServer", TTestPki::TCert::Good,
                     [](THttpsServer& s) { s.SetRoute("/hang", {TRoute::TMode::Hang, 200, "", {}}); }, "/hang",
                     false, TFailureCase::Other, "read timed out"},
        TFailureCase{"SlowServer", TTestPki::TCert::Good,
                     [](THttpsServer& s) { s.SetRoute("/drip", {TRoute::TMode::Drip, 200, "", {}}); }, "/drip",
                     false, TFailureCase::Other, "time"},
        TFailureCase{"RedirectLoop", TTestPki::TCert::Good,
                     [](THttpsServer& s) { s.SetRoute("/loop", {TRoute::TMode::Answer, 302, "", {{"Location", "/loop"}}}); },
                     "/loop", false, TFailureCase::Other, "redirects"},
        TFailureCase{"HugeBody", TTestPki::TCert::Good,
                     [](THttpsServer& s) { s.SetRoute("/huge", {TRoute::TMode::Endless, 200, "", {}}); }, "/huge",
                     false, TFailureCase::Other, "larger than"}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return std::string(info.param.Name); });

TEST_F(HttpClient, CancelCheckAbandonsAWaitingRequest)
{
    THttpsServer server(*sPki);
    server.SetRoute("/hang", {TRoute::TMode::Hang, 200, "", {}});
    std::atomic<bool> cancel{false};
    THttpClient client;  // default limits: only the cancel check can end this soon
    client.SetCancelCheck([&] { return cancel.load(); });
    // The canceller waits until the server has the hanging request, so the cancel lands while the
    // client waits for a reply, not before it connects.
    std::thread canceller([&] {
        while (server.RequestCount("/hang") == 0)
            std::this_thread::sleep_for(10ms);
        cancel = true;
    });
    // The request must give up soon after the flag turns true, well before any default timeout.
    EXPECT_THROW(client.Get(server.Url("/hang")), EHttpError);
    canceller.join();
}

TEST_F(HttpClient, RequestsRunOnSeveralThreadsAtOnce)
{
    THttpsServer server(*sPki);
    server.SetRoute("/", {TRoute::TMode::Answer, 200, "same for all", {}});
    std::vector<QByteArray> bodies(4);
    std::vector<std::thread> threads;
    for (auto& body : bodies)
        threads.emplace_back([&] { body = THttpClient().Get(server.Url("/")).Body; });
    for (auto& t : threads)
        t.join();
    for (const auto& body : bodies)
        EXPECT_EQ(body, "same for all");
}

TEST_F(HttpClient, TheBodyIsLimitedAfterDecompression)
{
    THttpsServer server(*sPki);
    const QByteArray inflated(4096, '[');
    // 4096 '[' bytes compress to far less, so the limit must apply to the inflated size: 4096
    // passes and 4095 fails, though the bytes on the wire are well under both.
    server.SetRoute("/packed", {TRoute::TMode::Answer, 200, Gzip(inflated), {{"Content-Encoding", "gzip"}}});
    THttpClient client;
    // Limits() is written in place, so the change applies to the client's next request.
    client.Limits().MaxBodySize = 4096;
    EXPECT_EQ(client.Get(server.Url("/packed")).Body, inflated);
    client.Limits().MaxBodySize = 4095;
    try {
        client.Get(server.Url("/packed"));
        FAIL() << "a body over the limit was taken";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(e.Message().endsWith("is larger than 4095 bytes")) << e.what();
    }
}

// Whatever the network does, a request made under a time budget ends when it
// is spent: the client's own, longer, limits never come into play.
TEST_F(HttpClient, ATimeBudgetEndsEveryRequestOfItsThread)
{
    THttpsServer server(*sPki);
    server.SetRoute("/drip", {TRoute::TMode::Drip, 200, "", {}, 100});
    server.SetRoute("/hang", {TRoute::TMode::Hang, 200, "", {}});
    THttpsServer stalled(*sPki);
    stalled.SetStallHandshake(true);
    // Three ways to stall: a body that trickles, a server that never answers, and a handshake that
    // never finishes. Each must end when the budget is spent, with a message naming the budget.
    for (const QString& url : {server.Url("/drip"), server.Url("/hang"), stalled.Url("/")}) {
        SCOPED_TRACE(url.toStdString());
        // A fresh budget per address, so one case's spending cannot shorten the next.
        const ScopedHttpTimeBudget budget(1500ms);
        try {
            THttpClient().Get(url);
            FAIL() << "the request ended";
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.Message(), "Request to " + url + " timed out: the 1500 ms allowed for the network ran out");
        }
    }
}

TEST_F(HttpClient, ATimeBudgetIsSpentOnlyOnTheNetworkAndANestedOneCannotExtendIt)
{
    THttpsServer server(*sPki);
    server.SetRoute("/", {TRoute::TMode::Answer, 200, "up", {}});
    server.SetRoute("/hang", {TRoute::TMode::Hang, 200, "", {}});
    EXPECT_EQ(ScopedHttpTimeBudget::Current(), std::nullopt);
    {
        const ScopedHttpTimeBudget outer(1000ms);
        // The inner scope asks for 60 s, yet Current still reports the outer 1000 ms.
        const ScopedHttpTimeBudget inner(60000ms);
        EXPECT_EQ(ScopedHttpTimeBudget::Current()->Budget, 1000ms);
        std::this_thread::sleep_for(1200ms);  // as a user reading a dialog: not the network's time
        // Succeeds after a 1200 ms sleep inside a 1000 ms budget, so time spent outside requests
        // is not charged.
        EXPECT_EQ(THttpClient().Get(server.Url("/")).Body, "up");
        EXPECT_THROW(THttpClient().Get(server.Url("/hang")), EHttpError);  // spends the rest
        EXPECT_LE(ScopedHttpTimeBudget::Current()->Left.count(), 0);
        try {
            // With nothing left the request must fail at once; the request count at the end shows
            // it never reached the server.
            THttpClient().Get(server.Url("/"));
            FAIL() << "a request after the budget was spent was made";
        } catch (const EHttpError& e) {
            EXPECT_TRUE(e.Message().endsWith("the 1000 ms allowed for the network ran out")) << e.what();
        }
    }
    EXPECT_EQ(ScopedHttpTimeBudget::Current(), std::nullopt);
    EXPECT_EQ(THttpClient().Get(server.Url("/")).Body, "up");  // the scope has ended
    // Two requests reached "/": the one made early inside the budget and the one after the scope;
    // the refused one never arrived.
    EXPECT_EQ(server.RequestCount("/"), 2);
}

TEST_F(HttpClient, AnHttpsOnlyClientRefusesAddressesInClearAndRedirectsToThem)
{
    THttpsServer server(*sPki);
    const QString clear = server.Url("/").replace("https://", "http://");
    server.SetRoute("/away", {TRoute::TMode::Answer, 302, "", {{"Location", clear.toLatin1()}}});
    THttpClient client;
    client.SetHttpsOnly(true);
    client.SetFollowRedirects(true);
    try {
        client.Get(clear);
        FAIL() << "an address in clear was used";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Message(), clear + " is not an https:// address");
    }
    // A redirect to the clear address must be refused too, even though the first hop is https.
    EXPECT_THROW(client.Get(server.Url("/away")), EHttpError);
    // Only "/away" was requested, so the clear address was used neither directly nor through the
    // redirect.
    EXPECT_EQ(server.Requests(), QList<QByteArray>{"/away"});
}
