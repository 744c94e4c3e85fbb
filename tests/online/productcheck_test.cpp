/*
 * Runs the product check end to end against the loopback HTTPS portal that the PortalTest fixture
 * provides. Each test first sets up routes, environment variables, registry values or a clock. It
 * then builds a TZEQ_Portal_Product_Check, calls DoProductCheck or DoDailyProductCheck, and
 * inspects the requests the server got, the logged events, the message boxes TMessageRecorder
 * caught, any EZeqError raised and the update messages collected by the fixture's subscription. A
 * parameterised suite sends a table of answers through one shared test body and matches text with
 * a small '*' wildcard. Further fixtures check the daily gating and its registry record, and that
 * an answer's events reach the log all together or not at all.
 */
#include "online/portalapi.h"
#include "online/productcheck.h"

#include "environment/seriouserror.h"
#include "logstore/notifications.h"
#include "logstore/zeqlogging.h"
#include "platform/clock.h"
#include "platform/messaging.h"
#include "platform/process.h"
#include "platform/registry.h"

#include "portalfixture.h"

#include <QRegularExpression>

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

using namespace zeq;
using namespace zeq::test;
using namespace std::chrono_literals;

namespace {

// One received TProductUpdateFoundMessage, copied into plain fields together with its sender.
// Answer cases also use it as the expected value; there Sender stays nullptr, and the test
// compares the real sender with the check object instead.
struct TUpdate {
    QString DownloadURL;
    QString PortalURL;
    QString UpdateVersion;
    const void* Sender;
};

class ProductCheck : public PortalTest {
protected:
    // Subscribes only after the base SetUp, so the portal fixture is ready first. From then on,
    // every update message published on the default manager during the test is appended to
    // FUpdate.
    void SetUp() override
    {
        PortalTest::SetUp();
        FUpdates = TMessageManager::DefaultManager().SubscribeToMessage<TProductUpdateFoundMessage>(
            [this](const void* sender, const TProductUpdateFoundMessage& m) {
                FUpdate.push_back({m.DownloadURL(), m.PortalURL(), m.UpdateVersion(), sender});
            });
    }
    // Unsubscribes before the base TearDown, so a message published later cannot reach the
    // lambda's captured this after the fixture is gone.
    void TearDown() override
    {
        TMessageManager::DefaultManager().Unsubscribe(FUpdates);
        PortalTest::TearDown();
    }

    // Updates in the order they were published; a test expects at most one.
    std::vector<TUpdate> FUpdate;
    TSubscriptionId FUpdates = 0;
};

// Splits a raw request head on '\n' and returns the trimmed value of the first line whose name,
// the part before the first colon, equals `name` ignoring case. Trimming also drops the '\r' of
// CRLF lines, so "Content-Type: application/json\r" gives "application/json". colon > 0 skips
// lines that have no name before a colon.
QByteArray HeaderValue(const QByteArray& block, const QByteArray& name)
{
    for (const QByteArray& line : block.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    // A visible marker, so a missing header shows up clearly in the failure output.
    return "<missing>";
}

}  // namespace

// A host name with non-ASCII letters, supplied through the system probe override, must reach the
// body as UTF-8 inside compact JSON with the fields in a fixed order.
TEST_F(ProductCheck, SendsTheIdentityAsCompactUtf8JsonWithThePortalsHeaders)
{
    TSystemProbes probes;
    probes.GetHostName = [](QByteArray& name) {
        name = QStringLiteral("Bureau-Émile-Ç").toUtf8();
        return 0;
    };
    ScopedSystemProbesOverride host(probes);
    Answer(200, R"({"ok":true})");
    TZEQ_Portal_Product_Check check;
    TMessageRecorder boxes;
    check.DoProductCheck();

    // ASSERT rather than EXPECT, because the constLast calls below need at least one recorded
    // request.
    ASSERT_EQ(FServer->RequestCount("/api/productcheck"), 1);
    const QByteArray body = FServer->RequestBodies().constLast();
    const QByteArray expected = QStringLiteral("{\"computername\":\"Bureau-Émile-Ç\",\"zeqguid\":\"%1\","
                                               "\"productname\":\"ZEQ Event Log Viewer\",\"majorversion\":\"1\","
                                               "\"minorversion\":\"0\",\"releaseversion\":\"1\",\"build\":\"0\"}")
                                    .arg(check.ZeqGUID())
                                    .toUtf8();
    EXPECT_EQ(body, expected);  // UTF-8 bytes, no byte-order mark, no white space
    const QByteArray head = FServer->RequestHeaders().constLast();
    EXPECT_TRUE(head.startsWith("POST /api/productcheck HTTP/1.1")) << head.toStdString();
    EXPECT_EQ(HeaderValue(head, "Content-Type"), "application/json");
    EXPECT_EQ(HeaderValue(head, "Accept"), "application/json");
    EXPECT_EQ(HeaderValue(head, "x-api-key"), "Hq3TzmV7bN2kRw8YcA5pLx1GfU6sJd9EoK4ta0Mi");
    EXPECT_EQ(HeaderValue(head, "Authorization"), "Basic Og==");
    // Content-Length must count UTF-8 bytes. É and Ç each take two bytes, so the value is two more
    // than the character count of the expected text.
    EXPECT_EQ(HeaderValue(head, "Content-Length"), QByteArray::number(expected.size()));

    EXPECT_TRUE(check.OK());
    EXPECT_EQ(check.ResponseCode(), 200);
    EXPECT_EQ(check.ProductVersion(), "1.0.1.0");
    EXPECT_TRUE(boxes.Messages().isEmpty());
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(FUpdate.empty());
    // The developers' log has the address with the body.
    EXPECT_TRUE(DiagLog().contains(FServer->Url("/api/productcheck"))) << DiagLog().toStdString();
    EXPECT_TRUE(DiagLog().contains(QString::fromUtf8(expected))) << DiagLog().toStdString();
}

// The API base follows the fixture's server. Once the environment asks for the test portal, the
// base moves to /test/api/ and only that route receives the request.
TEST_F(ProductCheck, TheTestPortalIsUsedWhenTestIniSaysSo)
{
    EXPECT_EQ(TZEQ_Portal_Product_Check::GetPortalApiCall(), FServer->Url("/api/"));
    {
        // The acquired environment handle lives only inside the braces, which end before the base
        // is read again.
        auto environment = Acquire<TZeqSingle>();
        environment->SetUseTestPortal(true);
    }
    EXPECT_EQ(TZEQ_Portal_Product_Check::GetPortalApiCall(), FServer->Url("/test/api/"));
    FServer->SetRoute("/test/api/productcheck", {TRoute::TMode::Answer, 200, R"({"ok":true})", {}});
    TZEQ_Portal_Product_Check().DoProductCheck();
    EXPECT_EQ(FServer->RequestCount("/test/api/productcheck"), 1);
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 0);

    // With both overrides removed, the built-in defaults must be distinct https addresses ending
    // in /api/.
    qunsetenv("ZEQ_PORTAL_API_URL");
    qunsetenv("ZEQ_TEST_PORTAL_API_URL");
    for (const QString& url : {PortalApiUrl(), TestPortalApiUrl()}) {
        EXPECT_TRUE(url.startsWith("https://") && url.endsWith("/api/")) << url.toStdString();
    }
    EXPECT_NE(PortalApiUrl(), TestPortalApiUrl());
}

// The first read creates a GUID of upper-case hex groups without braces and stores it in the
// registry, where a new check object finds it. A stored value that is not in that form is then
// sent exactly as written, so the value is neither checked nor rewritten.
TEST_F(ProductCheck, TheInstallationGuidIsMadeOnceAndAnExistingOneIsKeptAsItIs)
{
    const QString first = TZEQ_Portal_Product_Check::ReadZeqGuid();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    EXPECT_EQ(TRegistryIniFile("Software\\Quarn").ReadString("ZEQ Common", "ZEQGUID", ""), first);
    EXPECT_EQ(TZEQ_Portal_Product_Check().ZeqGUID(), first);

    TRegistryIniFile("Software\\Quarn").WriteString("ZEQ Common", "ZEQGUID", "{lower-case guid}");
    Answer(200, R"({"ok":true})");
    TZEQ_Portal_Product_Check().DoProductCheck();
    EXPECT_TRUE(FServer->RequestBodies().constLast().contains(R"("zeqguid":"{lower-case guid}")"));
}

// The probe address points at a closed port, so the connectivity probe fails. The user sees one
// "No internet" box, no product check request is sent, and ResponseCode stays 0.
TEST_F(ProductCheck, NoInternetShowsTheBoxAndSendsNothing)
{
    qputenv("ZEQ_PROBE_URL", QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort()).toLatin1());
    TMessageRecorder boxes;
    TZEQ_Portal_Product_Check check;
    check.DoProductCheck();
    EXPECT_EQ(boxes.Messages(), QStringList{"No internet"});
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 0);
    EXPECT_EQ(check.ResponseCode(), 0);
}

// ---------------------------------------------------------------------------
// Every kind of answer, end to end through the loopback portal.

struct TExpectedEvent {
    std::string Title;   // '*' matches any run of characters
    std::string Detail;  // likewise
    int Type;
};

struct TAnswerCase {
    const char* Name;
    std::function<void(THttpsServer&)> Arrange;
    std::vector<TExpectedEvent> Events;
    const char* Raised;  // class name, or nullptr
    std::string RaisedMessage;  // likewise
    // The update expected to be published; empty when none should be.
    std::optional<TUpdate> Update;
    // ResponseCode after the check. Every case whose request ends in a protocol, socket or HTTP
    // error expects 0, even when the server sent a status.
    int ResponseCode;
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const TAnswerCase& c, std::ostream* out)
{
    *out << c.Name;
}

// '*' matches any run of characters.
bool Matches(std::string_view actual, std::string_view pattern)
{
    // Compares the literal text before the first star, then tries every start position for the
    // rest of the pattern, from the star's index up to and including actual.size(). Because the
    // bound is inclusive, a trailing star can match nothing. For example, "HTTP/1.1 403 Forbidden"
    // against "HTTP/1.1 403 *": the prefixes agree, and the empty rest matches at any start, the
    // first tried being the one at "Forbidden".
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return actual == pattern;
    if (actual.substr(0, star) != pattern.substr(0, star))
        return false;
    const std::string_view rest = pattern.substr(star + 1);
    for (std::size_t from = star; from <= actual.size(); ++from)
        if (Matches(actual.substr(from), rest))
            return true;
    return false;
}

// Joins the ProductCheck fixture with a TAnswerCase parameter; the non-parameterised tests further
// down reuse it through TEST_F.
class Answers : public ProductCheck, public ::testing::WithParamInterface<TAnswerCase> {};

// Arrange runs before the check object is built, so routes and environment overrides are in place
// when the check reads them. Only EZeqError is caught; any other exception fails the test. An
// empty `raised` means the check returned normally.
TEST_P(Answers, EndAsEventsAnUpdateOrAnErrorForTheCaller)
{
    const TAnswerCase& c = GetParam();
    c.Arrange(*FServer);
    ScopedHttpLimitsOverride limits(ShortLimits());
    TMessageRecorder boxes;
    TZEQ_Portal_Product_Check check;
    std::string raised;
    std::string message;
    try {
        check.DoProductCheck();
    } catch (const EZeqError& e) {
        raised = e.ClassName();
        message = e.Message().toStdString();
    }
    // Compares as std::string, so a nullptr Raised is turned into "" before the comparison.
    EXPECT_EQ(raised, c.Raised ? c.Raised : "") << message;
    if (c.Raised) {
        EXPECT_TRUE(Matches(message, c.RaisedMessage)) << message;
    }
    // No case expects a message box: in each of them the probe succeeds and all failures reach the
    // caller or the log.
    EXPECT_TRUE(boxes.Messages().isEmpty()) << boxes.Messages().join("|").toStdString();
    EXPECT_EQ(check.ResponseCode(), c.ResponseCode);

    const std::vector<TEventRow> events = Events();
    // ASSERT stops the test before the loop could index past the shorter of the two lists.
    ASSERT_EQ(events.size(), c.Events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_TRUE(Matches(events[i].Title, c.Events[i].Title)) << i << ": " << events[i].Title;
        EXPECT_TRUE(Matches(events[i].Detail, c.Events[i].Detail)) << i << ": " << events[i].Detail;
        EXPECT_EQ(events[i].Type, c.Events[i].Type) << i;
    }
    ASSERT_EQ(FUpdate.size(), c.Update ? 1u : 0u);
    if (c.Update) {
        EXPECT_EQ(FUpdate[0].DownloadURL, c.Update->DownloadURL);
        EXPECT_EQ(FUpdate[0].PortalURL, c.Update->PortalURL);
        EXPECT_EQ(FUpdate[0].UpdateVersion, c.Update->UpdateVersion);
        // The sender must be the check object itself, which shows the message came from it and not
        // from some other publisher.
        EXPECT_EQ(FUpdate[0].Sender, &check);
    }
}

// An answer route that declares a JSON body.
TRoute Json(int status, const QByteArray& body)
{
    return {TRoute::TMode::Answer, status, body, {{"Content-Type", "application/json"}}};
}

// Builds an Arrange step that serves `route` at the product check path.
std::function<void(THttpsServer&)> Api(const TRoute& route)
{
    return [route](THttpsServer& s) { s.SetRoute("/api/productcheck", route); };
}

// Builds an Arrange step that replaces the API base through ZEQ_PORTAL_API_URL. The base is
// computed from the running server, so it can carry that server's port.
std::function<void(THttpsServer&)> ApiAt(std::function<QString(THttpsServer&)> url)
{
    return [url](THttpsServer& s) { qputenv("ZEQ_PORTAL_API_URL", url(s).toLatin1()); };
}

// `inner` inside `depth` arrays.
QByteArray Nested(int depth, const QByteArray& inner = "0")
{
    // Wraps `inner` in `depth` brackets; Nested(2) gives "[[0]]".
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// An answer whose every one of `count` members is named differently.
QByteArray ManyMembers(int count)
{
    // ManyMembers(2) gives {"ok":true,"warnings":[{"m0":0,"m1":0}]}, one warning object with
    // `count` members.
    QByteArray body = R"({"ok":true,"warnings":[{)";
    for (int i = 0; i < count; ++i)
        body += (i ? ",\"m" : "\"m") + QByteArray::number(i) + "\":0";
    return body + "}]}";
}

const std::string kValueNotFound = "Value 'ok' not found";
const std::string kTooDeep = "The portal's answer is nested more than 64 levels deep";
const std::string kLongWarning(20000, 'w');
const TExpectedEvent kSocketFailure{"EIdSocketError Running Product Check", "", 2};
// Title of the first event logged when an HTTP status is refused; in these cases it is followed by
// a type-3 event whose title starts with the status line.
const TExpectedEvent kProtocolFailure{"EIdHTTPProtocolException Running Product Check", "", 2};

// Events are listed in the order they are logged: the failure summary, then warnings, then errors.
// The same pairing of titles and types holds throughout: warnings are type 1, failures and errors
// type 2, a found update type 0. For 403 and 500 the JSON body is still handled after the protocol
// event, yet the response code ends as 0. In the long-warning case the detail is 20002 characters
// once quoted, and it is cut to 16384: the opening quote plus 16383 w's, then the note.
// NestedToTheLimit reaches exactly 64 levels; one more array fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    ::testing::Values(
        TAnswerCase{"OkAlone", Api(Json(200, R"({"ok":true})")), {}, nullptr, "", {}, 200},
        TAnswerCase{"NotOkWithErrorsAndWarnings",
                    Api(Json(200, R"({"ok":false,"errors":["bad key"],"warnings":["old","older \"one\""]})")),
                    {{"Product Check failed",
                      R"({"ok":false,"errors":["bad key"],"warnings":["old","older \"one\""]})", 2},
                     {"Product Check Warning", R"("old")", 1},
                     {"Product Check Warning", R"("older \"one\"")", 1},
                     {"Product Check Error", R"("bad key")", 2}},
                    nullptr, "", {}, 200},
        TAnswerCase{"ObjectElementsAreWrittenCompactlyInTheirOrder",
                    Api(Json(200, R"({"ok": true, "warnings": [ {"z": 1, "a": [true, null]} ]})")),
                    {{"Product Check Warning", R"({"z":1,"a":[true,null]})", 1}}, nullptr, "", {}, 200},
        TAnswerCase{"KeysAreMatchedExactly", Api(Json(200, R"({"OK":true})")), {}, "EJsonError", kValueNotFound,
                    {}, 200},
        TAnswerCase{"UpdateWithPortal",
                    Api(Json(200, R"({"ok":true,"updateURL":"https://get/1.1","portalURL":"https://portal/","updateVersion":"1.1"})")),
                    {{"Product Update Found", "https://get/1.1", 0}}, nullptr, "",
                    TUpdate{"https://get/1.1", "https://portal/", "1.1", nullptr}, 200},
        TAnswerCase{"UpdateWithoutPortal",
                    Api(Json(200, R"({"ok":true,"updateVersion":"2.0","updateURL":"https://get/2"})")),
                    {{"Product Update Found", "https://get/2", 0}}, nullptr, "",
                    TUpdate{"https://get/2", "", "2.0", nullptr}, 200},
        TAnswerCase{"EmptyUpdateAddress", Api(Json(200, R"({"ok":true,"updateURL":"","updateVersion":"3"})")), {},
                    nullptr, "", {}, 200},
        TAnswerCase{"WarningsThatAreNotAnArrayStillReachTheLog",
                    Api(Json(200, R"({"ok":true,"warnings":"renew soon","errors":{"code":4}})")),
                    {{"Product Check Warning", R"("renew soon")", 1}, {"Product Check Error", R"({"code":4})", 2}},
                    nullptr, "", {}, 200},
        TAnswerCase{"ForbiddenWithJson", Api(Json(403, R"({"ok":false,"errors":["key revoked"]})")),
                    {kProtocolFailure,
                     {"HTTP/1.1 403 *", "*", 3},
                     {"Product Check failed", R"({"ok":false,"errors":["key revoked"]})", 2},
                     {"Product Check Error", R"("key revoked")", 2}},
                    nullptr, "", {}, 0},
        TAnswerCase{"ServerErrorWithJson", Api(Json(500, R"({"ok":false})")),
                    {kProtocolFailure, {"HTTP/1.1 500 *", "*", 3},
                     {"Product Check failed", R"({"ok":false})", 2}},
                    nullptr, "", {}, 0},
        TAnswerCase{"NotJson", Api(Json(200, "<html>maintenance</html>")), {}, "EJsonError", kValueNotFound, {},
                    200},
        TAnswerCase{"JsonArray", Api(Json(200, R"([{"ok":true}])")), {}, "EInvalidCast", "Invalid class typecast",
                    {}, 200},
        TAnswerCase{"EmptyBody", Api(Json(200, "")), {}, "EJsonError", kValueNotFound, {}, 200},
        TAnswerCase{"OkThatIsNotABoolean", Api(Json(200, R"({"ok":"true"})")), {}, "EConvertError", "*", {}, 200},
        TAnswerCase{"AnotherCharacterSet",
                    Api({TRoute::TMode::Answer, 200, "{\"ok\":true,\"warnings\":[\"caf\xe9\"]}",
                         {{"Content-Type", "application/json; charset=ISO-8859-1"}}}),
                    {{"Product Check Warning", "\"caf\xc3\xa9\"", 1}}, nullptr, "", {}, 200},
        TAnswerCase{"RedirectIsNotFollowed",
                    [](THttpsServer& s) {
                        // The 302 points at a route that would answer ok. The expected protocol
                        // event and the value-not-found error show that /elsewhere is never
                        // requested and an empty body is parsed instead.
                        s.SetRoute("/api/productcheck", {TRoute::TMode::Answer, 302, "", {{"Location", "/elsewhere"}}});
                        // If the redirect were followed, this route would produce a clean ok and
                        // the case would fail.
                        s.SetRoute("/elsewhere", Json(200, R"({"ok":true})"));
                    },
                    {kProtocolFailure, {"HTTP/1.1 302 *", "*", 3}}, "EJsonError", kValueNotFound, {}, 0},
        TAnswerCase{"ConnectionRefused",
                    ApiAt([](THttpsServer&) { return QStringLiteral("https://127.0.0.1:%1/api/").arg(ClosedPort()); }),
                    {kSocketFailure, {"*", "*", 3}}, "EJsonError", kValueNotFound, {}, 0},
        TAnswerCase{"HostNotFound", ApiAt([](THttpsServer&) { return QStringLiteral("https://portal.invalid/api/"); }),
                    {kSocketFailure, {"Could not resolve host: portal.invalid", "*", 3}}, "EJsonError",
                    kValueNotFound, {}, 0},
        TAnswerCase{"NeverAnswers", Api({TRoute::TMode::Hang, 200, "", {}}), {}, "EHttpError", "Read timed out*", {},
                    0},
        // Answers that must neither crash, nor take memory or time without bound.
        TAnswerCase{"NestedTooDeep", Api(Json(200, R"({"ok":true,"warnings":)" + Nested(200000) + "}")), {},
                    "EJsonError", kTooDeep, {}, 200},
        TAnswerCase{"NestedTooDeepInsideAWarning",
                    Api(Json(200, R"({"ok":false,"warnings":["fine",)" + Nested(75000) + "]}")), {}, "EJsonError",
                    kTooDeep, {}, 200},
        TAnswerCase{"NestedTooDeepAsOk", Api(Json(200, R"({"ok":)" + Nested(75000) + "}")), {}, "EJsonError",
                    kTooDeep, {}, 200},
        TAnswerCase{"NestedTooDeepAsTheUpdateAddress", Api(Json(200, R"({"ok":true,"updateURL":)" + Nested(75000) + "}")),
                    {}, "EJsonError", kTooDeep, {}, 200},
        // The answer, "warnings" and 62 more: 64 levels.
        TAnswerCase{"NestedToTheLimit", Api(Json(200, R"({"ok":true,"warnings":[)" + Nested(62) + "]}")),
                    {{"Product Check Warning", Nested(62).toStdString(), 1}}, nullptr, "", {}, 200},
        TAnswerCase{"NestedOneBeyondTheLimit", Api(Json(200, R"({"ok":true,"warnings":[)" + Nested(63) + "]}")), {},
                    "EJsonError", kTooDeep, {}, 200},
        TAnswerCase{"AnObjectWithTooManyMembers", Api(Json(200, ManyMembers(1001))), {}, "EJsonError",
                    "An object in the portal's answer has more than 1000 members", {}, 200},
        TAnswerCase{"AnObjectWithManyMembersWithinTheLimit", Api(Json(200, ManyMembers(1000))),
                    {{"Product Check Warning", R"({"m0":0,"m1":0,*)", 1}}, nullptr, "", {}, 200},
        TAnswerCase{"ALongWarningIsCutSayingHowLongItWas",
                    Api(Json(200, QByteArray(R"({"ok":true,"warnings":[")") + kLongWarning.c_str() + "\"]}")),
                    {{"Product Check Warning", "\"" + kLongWarning.substr(0, 16383) + "... [cut at 16384 of 20002 characters]",
                      1}},
                    nullptr, "", {}, 200},
        TAnswerCase{"GzipBomb",
                    [](THttpsServer& s) {
                        // 64 << 20 is 67,108,864 '[' bytes, sent gzip-compressed. The case expects
                        // an EHttpError about the response from the server, not a nesting error
                        // from the parser, and no logged events.
                        s.SetRoute("/api/productcheck", {TRoute::TMode::Answer, 200, Gzip(QByteArray(64 << 20, '[')),
                                                         {{"Content-Type", "application/json"},
                                                          {"Content-Encoding", "gzip"}}});
                    },
                    {}, "EHttpError", "Response from https://127.0.0.1:*", {}, 0},
        TAnswerCase{"ACompressedAnswerWithinTheLimit",
                    Api({TRoute::TMode::Answer, 200, Gzip(R"({"ok":false})"),
                         {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}}}),
                    {{"Product Check failed", R"({"ok":false})", 2}}, nullptr, "", {}, 200},
        TAnswerCase{"AnUpdateAddressThatIsNotAString", Api(Json(200, R"({"ok":true,"updateURL":true})")), {},
                    "EConvertError", "Value 'updateURL' is not a string: true", {}, 200},
        TAnswerCase{"AnUpdateVersionThatIsNotAString",
                    Api(Json(200, R"({"ok":false,"updateVersion":2,"updateURL":"https://get/2"})")),
                    {{"Product Check failed", R"({"ok":false,"updateVersion":2,"updateURL":"https://get/2"})", 2}},
                    "EConvertError", "Value 'updateVersion' is not a string: 2", {}, 200},
        TAnswerCase{"APortalAddressThatIsNotAString",
                    Api(Json(200, R"({"ok":true,"portalURL":{"a":1},"updateURL":"https://get/2"})")), {},
                    "EConvertError", R"(Value 'portalURL' is not a string: {"a":1})", {}, 200},
        TAnswerCase{"AnAddressNullIsNoUpdate", Api(Json(200, R"({"ok":true,"updateURL":null})")), {}, nullptr, "",
                    {}, 200},
        TAnswerCase{"OneByteAtATime", Api({TRoute::TMode::Drip, 200, "", {}, 300}), {}, "EHttpError",
                    "Request to https://127.0.0.1:* timed out: the 5000 ms allowed for the network ran out", {}, 0},
        TAnswerCase{"AnApiAddressInClear",
                    ApiAt([](THttpsServer& s) { return s.Url("/api/").replace("https://", "http://"); }), {},
                    "EConvertError", "ZEQ_PORTAL_API_URL must be an https:// address, not http://127.0.0.1:*", {},
                    0}),
    [](const ::testing::TestParamInfo<TAnswerCase>& info) { return std::string(info.param.Name); });

// A self-signed certificate and a server that never completes its handshake both make the check
// throw EHttpError before any request reaches the route. Neither failure writes an event.
TEST_F(Answers, BadCertificateOrSilentHandshakeReachTheCallerWithNothingLogged)
{
    ScopedHttpLimitsOverride limits(ShortLimits());
    THttpsServer selfSigned(*sPki, TTestPki::TCert::SelfSigned);
    selfSigned.SetRoute("/api/productcheck", Json(200, R"({"ok":true})"));
    THttpsServer stalled(*sPki);
    stalled.SetStallHandshake(true);
    for (THttpsServer* server : {&selfSigned, &stalled}) {
        qputenv("ZEQ_PORTAL_API_URL", server->Url("/api/").toLatin1());
        TZEQ_Portal_Product_Check check;
        EXPECT_THROW(check.DoProductCheck(), EHttpError);
        EXPECT_EQ(server->RequestCount("/api/productcheck"), 0);
    }
    EXPECT_TRUE(Events().empty());
}

TEST_F(Answers, TheProbeAndTheRequestShareOneDeadline)
{
    // TotalTimeout is the only limit set; with the probe's delayed answer and the dripping
    // request, the message must report that total, which shows the probe and the request draw from
    // one budget.
    THttpLimits limits;  // no silence long enough to end anything: only the deadline can
    limits.TotalTimeout = 6000ms;
    ScopedHttpLimitsOverride scoped(limits);
    FServer->SetRoute("/probe", {TRoute::TMode::Answer, 200, "up", {}, 3000});
    FServer->SetRoute("/api/productcheck", {TRoute::TMode::Drip, 200, "", {}, 300});
    TZEQ_Portal_Product_Check check;
    try {
        check.DoProductCheck();
        FAIL() << "the request ended";
    } catch (const EHttpError& e) {
        // Not the request's own 6 s, which it would have had in full.
        EXPECT_TRUE(e.Message().endsWith("timed out: the 6000 ms allowed for the network ran out")) << e.what();
    }
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 1);
}

// The three presenter calls sleep 2 s each, 6 s in all, more than the 5 s network budget. The
// check still succeeding shows that time spent on dialogs is not counted against the network
// deadline.
TEST_F(Answers, TheTimeAUserSpendsOnAFaultDialogIsNotTheNetworks)
{
    ScopedHttpLimitsOverride limits(ShortLimits());  // 5 s for the network
    // A file where the log folder belongs: every build of the environment shows its faults.
    const QString logs = FHome.filePath("appdata/ZEQ/" + ExecutableBaseName() + "/Logs");
    QDir().mkpath(QFileInfo(logs).path());
    // Opening for writing creates an empty file at the log folder's path, so the folder cannot be
    // made and each attempt reports a fault.
    QFile(logs).open(QIODevice::WriteOnly);
    int shown = 0;
    const TSeriousErrorPresenter previous = SetSeriousErrorPresenter([&](const QString&) {
        ++shown;
        std::this_thread::sleep_for(2s);  // read by the user
        return TSeriousErrorChoice::Continue;
    });
    Answer(200, R"({"ok":true})");
    TZEQ_Portal_Product_Check check;
    EXPECT_NO_THROW(check.DoProductCheck());
    // Restores the previous presenter so later tests do not get the sleeping one.
    SetSeriousErrorPresenter(previous);
    EXPECT_EQ(shown, 3);  // the probe's build and both address look-ups: 6 s in all
    EXPECT_TRUE(check.OK());
}

// A probe whose answer drips without end is stopped by the deadline and treated as no internet: a
// box is shown, no exception is raised, and no product check request is sent.
TEST_F(Answers, AProbeThatNeverEndsIsNoInternetOnceTheDeadlineHasPassed)
{
    ScopedHttpLimitsOverride limits(ShortLimits());
    FServer->SetRoute("/probe", {TRoute::TMode::Drip, 200, "", {}, 300});
    TMessageRecorder boxes;
    TZEQ_Portal_Product_Check check;
    check.DoProductCheck();
    EXPECT_EQ(boxes.Messages(), QStringList{"No internet"});
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 0);
}

TEST_F(Answers, AProbeAddressInClearIsNoInternet)
{
    for (const char* variable : {"ZEQ_PROBE_URL", "ZEQ_PORTAL_ROOT_URL"}) {
        SCOPED_TRACE(variable);
        // The previous value is saved so that each pass of the loop starts from the fixture's
        // setting.
        const QByteArray previous = qgetenv(variable);
        qputenv(variable, FServer->Url("/probe").replace("https://", "http://").toLatin1());
        TMessageRecorder boxes;
        TZEQ_Portal_Product_Check check;
        // The first target in clear fails the probe; the second is asked only after an empty answer.
        FServer->SetRoute("/probe", {TRoute::TMode::Answer, 200, "", {}});
        check.DoProductCheck();
        EXPECT_EQ(boxes.Messages(), QStringList{"No internet"});
        qputenv(variable, previous);
        // Restores the probe route the fixture answers with "up", so the next pass starts from a
        // working probe.
        FServer->SetRoute("/probe", {TRoute::TMode::Answer, 200, "up", {}});
    }
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 0);
}

// ---------------------------------------------------------------------------
// The daily variant and the recorded checks.

class DailyCheck : public ProductCheck {
protected:
    QString Key() const { return "Software\\Quarn\\Product Checks"; }
    // Stores the date as the eight raw bytes of its double in a binary value, next to the version,
    // in the same place the check reads its record from.
    void Record(TDateTime date, const QString& version)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(date);  // little-endian machine
        TRegistryIniFile store(Key());
        store.WriteBinaryData("ZEQ Event Log Viewer", "LastProductCheck",
                              QByteArray(reinterpret_cast<const char*>(&bits), 8));
        store.WriteString("ZEQ Event Log Viewer", "LastProductVersion", version);
    }
    // Reads the eight bytes back into a double. Size 8 is expected because the check writes the
    // same binary form.
    TDateTime RecordedDate() const
    {
        const QByteArray bytes = TRegistryIniFile(Key()).ReadBinaryData("ZEQ Event Log Viewer", "LastProductCheck");
        EXPECT_EQ(bytes.size(), 8);
        double date = 0;
        std::memcpy(&date, bytes.constData(), sizeof date);
        return date;
    }
    QString RecordedVersion() const
    {
        return TRegistryIniFile(Key()).ReadString("ZEQ Event Log Viewer", "LastProductVersion", "<none>");
    }

    // A fixed instant that includes a time of day, so the test can check that the recorded date
    // keeps only the whole day.
    const TDateTime FToday = EncodeDateTime(2026, 3, 9, 14, 30, 0);
    // Declared after FToday so that FToday is initialised before the override can read it.
    ScopedClockOverride FClock{[this] { return FToday; }};
};

// Each case writes a record, builds a new check and runs the daily check. A run happens unless the
// record holds today's whole date and the current version.
TEST_F(DailyCheck, RunsOncePerDayAndVersionAndRecordsEachRun)
{
    Answer(200, R"({"ok":true})");
    const TDateTime today = EncodeDate(2026, 3, 9);
    struct TCase {
        const char* Name;
        TDateTime Date;
        QString Version;
        bool Runs;
    };
    // "later today" adds 0.75 of a day to today's whole date, so the date is the same and no run
    // happens. Dates in the future, NaN and infinity all count as a different day and run. "never"
    // uses the value that ResetLastProductCheckDate writes, as the next test shows.
    const TCase cases[] = {
        {"today, same version", today, "1.0.1.0", false},
        {"later today", today + 0.75, "1.0.1.0", false},
        {"yesterday", today - 1, "1.0.1.0", true},
        {"today, other version", today, "1.0.0.9", true},
        {"never", -657434.0, "", true},
        // A clock that was wrong once, or eight bytes that are no date.
        {"tomorrow", today + 1, "1.0.1.0", true},
        {"in ten years", today + 3653, "1.0.1.0", true},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "1.0.1.0", true},
        {"infinity", std::numeric_limits<double>::infinity(), "1.0.1.0", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Record(c.Date, c.Version);
        const int before = FServer->RequestCount("/api/productcheck");
        TZEQ_Portal_Product_Check check;
        // Compares bit patterns rather than doubles, because NaN never equals itself with ==.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(check.LastProductCheck()), std::bit_cast<std::uint64_t>(c.Date));
        check.DoDailyProductCheck();
        EXPECT_EQ(FServer->RequestCount("/api/productcheck") - before, c.Runs ? 1 : 0);
        EXPECT_EQ(RecordedDate(), c.Runs ? today : c.Date);  // whole day, no time
        EXPECT_EQ(RecordedVersion(), c.Runs ? "1.0.1.0" : c.Version);
    }
}

// A reset replaces only the date with the value checked below and keeps the version, so the next
// daily check, even on a new object, runs once.
TEST_F(DailyCheck, AfterAResetTheNextDailyCheckRunsAndTheVersionStays)
{
    Answer(200, R"({"ok":true})");
    Record(EncodeDate(2026, 3, 9), "1.0.1.0");
    TZEQ_Portal_Product_Check check;
    check.DoDailyProductCheck();
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 0);
    check.ResetLastProductCheckDate();
    EXPECT_EQ(RecordedDate(), -657434.0);
    EXPECT_EQ(RecordedVersion(), "1.0.1.0");
    TZEQ_Portal_Product_Check().DoDailyProductCheck();
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 1);
}

// The date is recorded even though the answer then fails with EJsonError, so a bad answer is not
// retried the same day.
TEST_F(DailyCheck, ARunIsRecordedAlsoWhenTheAnswerThenFails)
{
    Answer(200, "not json");
    TZEQ_Portal_Product_Check check;
    EXPECT_THROW(check.DoDailyProductCheck(), EJsonError);
    EXPECT_EQ(RecordedDate(), EncodeDate(2026, 3, 9));
}

// A stored date that is a string, or binary data of only four bytes, makes the constructor throw
// ERegistryError. The record is therefore read when the check is built, not when the check runs.
TEST_F(DailyCheck, ARecordedDateOfAnotherKindFailsTheConstruction)
{
    TRegistryIniFile store(Key());
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { store.WriteString("ZEQ Event Log Viewer", "LastProductCheck", "09/03/2026"); },
             [&] { store.WriteBinaryData("ZEQ Event Log Viewer", "LastProductCheck", QByteArray(4, '\0')); }}) {
        write();
        try {
            TZEQ_Portal_Product_Check check;
            ADD_FAILURE() << "constructed";
        } catch (const ERegistryError& e) {
            EXPECT_EQ(e.Message(), "Invalid data type for 'LastProductCheck'");
        }
    }
}

// ---------------------------------------------------------------------------
// An answer's events are written together.

class ManyEvents : public ProductCheck {
protected:
    // Warnings(3) gives "w1","w2","w3", a comma-separated list without brackets, for pasting into
    // an array.
    static QByteArray Warnings(int count)
    {
        QByteArray list;
        for (int i = 1; i <= count; ++i)
            list += (i > 1 ? ",\"w" : "\"w") + QByteArray::number(i) + '"';
        return list;
    }
    // The current month's log file of this program.
    QString LogFile() const
    {
        return TdmZeqLogging(FHome.filePath("appdata/ZEQ/" + ExecutableBaseName() + "/Logs"), QString())
            .GetCurrentFileName();
    }
    ScopedClockOverride FClock{[] { return EncodeDateTime(2026, 3, 9, 14, 30, 0); }};
};

// 20000 warnings, one failure summary, two errors and one found update make 20004 events. They
// must keep the order summary, warnings, errors, update, and all share one session GUID.
TEST_F(ManyEvents, TwentyThousandWarningsAreStoredInOrderInOneSession)
{
    constexpr int kWarnings = 20000;
    Answer(200, R"({"ok":false,"errors":["e1","e2"],"warnings":[)" + Warnings(kWarnings)
                    + R"(],"updateURL":"https://get/9","updateVersion":"9"})");
    TZEQ_Portal_Product_Check check;
    check.DoProductCheck();

    const std::vector<TEventRow> events = Events();
    ASSERT_EQ(events.size(), kWarnings + 4u);
    EXPECT_EQ(events.front().Title, "Product Check failed");
    for (int i = 1; i <= kWarnings; ++i) {
        // ASSERT stops at the first bad row instead of reporting up to 20000 failures.
        ASSERT_EQ(events[i].Title, "Product Check Warning") << i;
        ASSERT_EQ(events[i].Detail, "\"w" + std::to_string(i) + '"') << i;
        ASSERT_EQ(events[i].Type, 1) << i;
    }
    EXPECT_EQ(events[kWarnings + 1].Detail, "\"e1\"");
    EXPECT_EQ(events[kWarnings + 2].Detail, "\"e2\"");
    EXPECT_EQ(events.back().Title, "Product Update Found");
    for (const TEventRow& event : events)
        ASSERT_EQ(event.SessionGuid, events.front().SessionGuid);
    ASSERT_EQ(FUpdate.size(), 1u);

    // The answer's session: one environment built around all of its events.
    std::vector<std::string> session;
    for (const TEventRow& event : AllEvents())
        if (event.SessionGuid == events.front().SessionGuid)
            session.push_back(event.Title);
    // The session adds three more rows around the answer's events: two before them and one after.
    ASSERT_EQ(session.size(), events.size() + 3);
    EXPECT_EQ(session[0], "Application Start");
    EXPECT_EQ(session[1], "Computer Name");
    EXPECT_EQ(session[2], "Product Check failed");
    EXPECT_EQ(session.back(), "Application Finish");
}

// A row the log refuses in the middle of the answer's events: none of them
// is stored, the caller gets the failure naming the file, and no update is
// published, as when the log cannot take a single event.
TEST_F(ManyEvents, AnEventTheLogRefusesLeavesNoneOfTheAnswerAndRaises)
{
    LogEventMessage("Earlier", "", eltInformation);  // makes the month's file
    {
        // The database handle is closed at the end of the braces, before the check writes to the
        // same file.
        auto db = OpenDatabase(LogFile(), OpenMode::ExistingOnly);
        // The trigger aborts the insert of the one row whose detail is the quoted word poison.
        db->exec("CREATE TRIGGER refuse BEFORE INSERT ON Logs WHEN NEW.Detail = '\"poison\"' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    Answer(200, R"({"ok":true,"warnings":["a","poison","b"],"updateURL":"https://get/2"})");
    TZEQ_Portal_Product_Check check;
    try {
        check.DoProductCheck();
        ADD_FAILURE() << "no error raised";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith(LogFile())) << e.Message().toStdString();
    }
    const std::vector<TEventRow> events = Events();
    // Only the earlier row remains, so "a", logged before the refused row, was not kept either.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Title, "Earlier");
    EXPECT_TRUE(FUpdate.empty());
}
