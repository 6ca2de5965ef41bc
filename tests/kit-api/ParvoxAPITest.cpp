/*
 * Runs the device API client against a local fake HTTP server and checks both directions: what a
 * call puts on the wire, and what an answer or a failure becomes for the caller. The fixture
 * begins with a good answer for the usual routes; a test replaces the ones it cares about, runs
 * the client's tasks through runTask, then reads the requests the fake has recorded. Failures come
 * in two kinds that must not mix: ParvoxError for a refusal or an unreachable server,
 * DecodingError for a success whose body cannot be read.
 */
#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/ParvoxAPI.h"
#include "ParvoxKit/Core/ParvoxError.h"

#include "FakeHttpServer.h"
#include "RunTask.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace ParvoxKit;
using ParvoxTest::FakeHttpServer;
using ParvoxTest::FakeResponse;
using ParvoxTest::RecordedRequest;
using ParvoxTest::runTask;

namespace {

// Expected whenever no usable HTTP answer came back, whatever the cause.
const QString unreachable = QStringLiteral("Mac injoignable. Tailscale est-il connecté sur cet iPhone ?");

// The answer to a sent message, also used as a list element and for messages fetched by id. It has
// no channel_id, so it covers the optional key being absent.
const QByteArray messageJson =
    R"({"id":"m1","direction":"to_ulmarin","text":"Salut","status":"delivered","created_at":"2025-03-01T14:05:09.123Z"})";

// Gives an empty object for text that is not a JSON object, so a caller that must tell "{}" from
// broken JSON has to check isObject() as well.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// The message of the ParvoxError the call throws; a failure of the test for anything else.
template <typename Call>
QString parvoxErrorOf(Call call, int timeoutMs = 10000)
{
    // The specific catch must stand before the general one, or a ParvoxError that is also a
    // std::exception would be reported as the wrong kind.
    try {
        runTask(call(), timeoutMs);
    } catch (const ParvoxError& error) {
        return error.message;
    } catch (const std::exception& other) {
        // ADD_FAILURE instead of a fatal assertion, which is not allowed in a function that
        // returns a value. The empty text returned next could equal an expected empty message, but
        // the test has already failed by then.
        ADD_FAILURE() << "not a ParvoxError: " << other.what();
        return {};
    }
    ADD_FAILURE() << "the call succeeded";
    return {};
}

// Starts a fresh fake server for each test, with routes that a test may overwrite.
class ParvoxAPITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // Every call succeeds unless a test says otherwise.
        server.route("POST", "/v1/pair", FakeResponse::json(200, R"({"deviceId":"d1","token":"t1"})"));
        // The calls that return nothing get a 204. Those that return a value get the smallest body
        // that still decodes, such as {"muted":false} for /v1/me.
        server.route("POST", "/v1/push-tokens", FakeResponse{204, {}});
        server.route("POST", "/v1/push-registration", FakeResponse{204, {}});
        server.route("POST", "/v1/mute", FakeResponse::json(200, R"({"muted":true})"));
        server.route("GET", "/v1/me", FakeResponse::json(200, R"({"muted":false})"));
        server.route("POST", "/v1/seen", FakeResponse{204, {}});
        server.route("GET", "/v1/channels", FakeResponse::json(200, R"({"channels":[]})"));
        server.route("GET", "/v1/messages", FakeResponse::json(200, R"({"messages":[]})"));
        server.route("POST", "/v1/messages", FakeResponse::json(201, messageJson));
    }

    // Without an argument the client carries "secret-token". Passing nullopt makes a client
    // without a token, which must send no Authorization header.
    ParvoxAPI api(std::optional<QString> token = QStringLiteral("secret-token")) const
    {
        return ParvoxAPI(server.url(), token);
    }

    FakeHttpServer server;
};

// One row of the wire table: a call and the request it must produce.
struct Exchange {
    const char* name;
    // Takes the client as a parameter, so the same row can run both with and without a token.
    std::function<void(const ParvoxAPI&)> call;
    QByteArray method;
    // The request target as sent, percent-encoding included, so that escaping can be checked.
    QByteArray target;
    std::optional<QByteArray> body; // JSON, compared as objects; none: no body, no content type
};

std::vector<Exchange> exchanges()
{
    // The bits 11111011 11111111 split into 62, 63 and 60, which the standard alphabet writes as
    // "+", "/" and "8", plus one "=" of padding. The URL alphabet would give "-" and "_", so these
    // two bytes reveal a wrong choice.
    const QByteArray audio("\xfb\xff", 2); // standard alphabet with padding: "+/8="
    // An argument left out drops its key instead of sending null, down to "{}" when both push
    // tokens are missing. In a message id a slash stays a path separator while "?", "#" and "%"
    // are escaped: "x/y?z#%" becomes x/y%3Fz%23%25.
    return {
        {"pair without code or secret",
         [](const ParvoxAPI& a) { runTask(a.pair(std::nullopt, std::nullopt, QStringLiteral("iPhone de Léa"), QStringLiteral("ios"))); },
         "POST", "/v1/pair", R"({"name":"iPhone de Léa","platform":"ios"})"},
        {"pair with code and secret",
         [](const ParvoxAPI& a) { runTask(a.pair(QStringLiteral("123456"), QStringLiteral("s+1"), QStringLiteral("Montre"), QStringLiteral("watchos"))); },
         "POST", "/v1/pair", R"({"code":"123456","secret":"s+1","name":"Montre","platform":"watchos"})"},
        {"push tokens, ptt only", [](const ParvoxAPI& a) { runTask(a.setPushTokens(QStringLiteral("p"), std::nullopt)); },
         "POST", "/v1/push-tokens", R"({"pttToken":"p"})"},
        {"push tokens, alert only", [](const ParvoxAPI& a) { runTask(a.setPushTokens(std::nullopt, QStringLiteral("a"))); },
         "POST", "/v1/push-tokens", R"({"alertToken":"a"})"},
        {"push tokens, none", [](const ParvoxAPI& a) { runTask(a.setPushTokens(std::nullopt, std::nullopt)); },
         "POST", "/v1/push-tokens", "{}"},
        {"push registration",
         [](const ParvoxAPI& a) { runTask(a.setPushRegistration({QStringLiteral("r1"), QStringLiteral("rs")})); },
         "POST", "/v1/push-registration", R"({"id":"r1","secret":"rs"})"},
        {"mute without minutes", [](const ParvoxAPI& a) { runTask(a.setMuted(true, std::nullopt)); },
         "POST", "/v1/mute", R"({"muted":true})"},
        {"mute for 30 minutes", [](const ParvoxAPI& a) { runTask(a.setMuted(false, 30)); },
         "POST", "/v1/mute", R"({"muted":false,"minutes":30})"},
        {"me", [](const ParvoxAPI& a) { runTask(a.me()); }, "GET", "/v1/me", std::nullopt},
        {"seen", [](const ParvoxAPI& a) { runTask(a.seen()); }, "POST", "/v1/seen", "{}"},
        {"channels", [](const ParvoxAPI& a) { runTask(a.channels()); }, "GET", "/v1/channels", std::nullopt},
        {"messages", [](const ParvoxAPI& a) { runTask(a.messages()); }, "GET", "/v1/messages", std::nullopt},
        {"send text only", [](const ParvoxAPI& a) { runTask(a.sendMessage(QStringLiteral("Bonjour"), std::nullopt, std::nullopt)); },
         "POST", "/v1/messages", R"({"text":"Bonjour"})"},
        {"send audio only", [audio](const ParvoxAPI& a) { runTask(a.sendMessage(std::nullopt, audio, std::nullopt)); },
         "POST", "/v1/messages", R"({"audioBase64":"+/8="})"},
        {"send all three",
         [audio](const ParvoxAPI& a) { runTask(a.sendMessage(QStringLiteral("t"), audio, QStringLiteral("c1"))); },
         "POST", "/v1/messages", R"({"text":"t","audioBase64":"+/8=","channelId":"c1"})"},
        {"message by id", [](const ParvoxAPI& a) { runTask(a.message(QStringLiteral("m1"))); },
         "GET", "/v1/messages/m1", std::nullopt},
        {"message id with a space", [](const ParvoxAPI& a) { runTask(a.message(QStringLiteral("a b"))); },
         "GET", "/v1/messages/a%20b", std::nullopt},
        {"message id with a slash, query and hash characters",
         [](const ParvoxAPI& a) { runTask(a.message(QStringLiteral("x/y?z#%"))); },
         "GET", "/v1/messages/x/y%3Fz%23%25", std::nullopt},
    };
}

} // namespace

// Runs the whole table twice, with and without a token, because the token may change the
// Authorization header and nothing else.
TEST_F(ParvoxAPITest, EachCallSendsItsMethodPathHeadersAndBody)
{
    // The ids in the table give paths that have no route of their own, such as /v1/messages/a%20b.
    server.setFallback(FakeResponse::json(200, messageJson)); // for the message-by-id paths
    for (const bool withToken : {true, false}) {
        for (const Exchange& e : exchanges()) {
            SCOPED_TRACE(std::string(e.name) + (withToken ? " with token" : " without token"));
            // Emptied for each row, so the count of 1 also proves that a call sends a single
            // request.
            server.clearRequests();
            e.call(api(withToken ? std::optional(QStringLiteral("secret-token")) : std::nullopt));
            ASSERT_EQ(server.requestCount(), 1);
            const RecordedRequest request = server.lastRequest();
            EXPECT_EQ(request.method, e.method);
            EXPECT_EQ(request.target, e.target);
            if (withToken) {
                EXPECT_EQ(request.header("Authorization"), "Bearer secret-token");
            } else {
                EXPECT_FALSE(request.hasHeader("Authorization"));
            }
            if (e.body) {
                EXPECT_EQ(request.header("Content-Type"), "application/json");
                const QJsonDocument sent = QJsonDocument::fromJson(request.body);
                EXPECT_TRUE(sent.isObject()) << request.body.toStdString();
                // Compared as parsed objects, because the order of the keys is free.
                EXPECT_EQ(sent.object(), object(*e.body)) << request.body.toStdString();
                // Catches an absent argument written as null. This works because no value in the
                // table contains that word.
                EXPECT_FALSE(request.body.contains("null"));
                EXPECT_FALSE(request.body.contains('\n')); // compact
            } else {
                EXPECT_FALSE(request.hasHeader("Content-Type"));
                EXPECT_TRUE(request.body.isEmpty());
                // An empty value also converts to 0, so the header may be missing or say 0.
                EXPECT_EQ(request.header("Content-Length").toInt(), 0);
            }
        }
    }
}

TEST_F(ParvoxAPITest, NumbersAndEmptyObjectsAreWrittenAsJsonWrites)
{
    // Looks at the raw bytes, since a comparison of parsed values cannot tell 30 from 3e1.
    runTask(api().setMuted(true, 30));
    EXPECT_TRUE(server.lastRequest().body.contains(R"("minutes":30)")) << server.lastRequest().body.toStdString();
    EXPECT_TRUE(server.lastRequest().body.contains(R"("muted":true)"));
    // A call without arguments still sends an object, not an empty body.
    runTask(api().seen());
    EXPECT_EQ(server.lastRequest().body, "{}");
}

TEST_F(ParvoxAPITest, EmptyTokenStillSendsTheBearerScheme)
{
    // A token that is present but empty counts as a token. Only nullopt leaves the header out.
    runTask(api(QString("")).me());
    ASSERT_TRUE(server.lastRequest().hasHeader("Authorization"));
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer"); // the fake trims the trailing space
}

TEST_F(ParvoxAPITest, ServerPathStaysInFrontOfTheCallsPath)
{
    server.setFallback(FakeResponse::json(200, R"({"muted":false})"));
    // Covers a base path with and without a closing slash, and one with two parts.
    for (const char* base : {"/base", "/base/", "/a/b"}) {
        SCOPED_TRACE(base);
        QUrl url = server.url();
        url.setPath(QString::fromLatin1(base));
        runTask(ParvoxAPI(url, std::nullopt).me());
        // The closing slash is cut from the expectation, so "/base" and "/base/" must both give
        // "/base/v1/me", with no double slash.
        EXPECT_EQ(server.lastRequest().target, QByteArray(base).chopped(QByteArray(base).endsWith('/') ? 1 : 0) + "/v1/me");
    }
}

TEST_F(ParvoxAPITest, DecodesEveryAnswer)
{
    // All the optional keys are filled in, and the unknown key "x" must be ignored rather than
    // refused.
    server.route("POST", "/v1/pair", FakeResponse::json(200, R"({"deviceId":"d1","token":"t1","agentName":"Lead Dev",)"
                                                             R"("macName":"Mac de Léa","push":{"url":"https://relay.example","key":"a2V5"},"x":1})"));
    const auto paired = runTask(api().pair(std::nullopt, QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("ios")));
    EXPECT_EQ(paired, (ParvoxAPI::Paired{QStringLiteral("d1"), QStringLiteral("t1"), QStringLiteral("Lead Dev"),
                                         QStringLiteral("Mac de Léa"),
                                         ParvoxAPI::Paired::Push{QStringLiteral("https://relay.example"), QStringLiteral("a2V5")}}));

    // An optional key may be missing, like agentName, or null, like push. Both decode to nullopt.
    server.route("POST", "/v1/pair", FakeResponse::json(200, R"({"deviceId":"d2","token":"t2","push":null})"));
    const auto bare = runTask(api().pair(std::nullopt, std::nullopt, QStringLiteral("n"), QStringLiteral("ios")));
    EXPECT_EQ(bare, (ParvoxAPI::Paired{QStringLiteral("d2"), QStringLiteral("t2"), std::nullopt, std::nullopt, std::nullopt}));

    // The date carries an offset on purpose: 15:05:09.123 at +01:00 must come out of until() as
    // 14:05:09.123 UTC, milliseconds kept.
    server.route("GET", "/v1/me", FakeResponse::json(200, R"({"muted":true,"mutedUntil":"2025-03-01T15:05:09.123+01:00","agentName":"A"})"));
    const auto me = runTask(api().me());
    EXPECT_TRUE(me.muted);
    EXPECT_EQ(me.agentName, QStringLiteral("A"));
    EXPECT_EQ(me.until(), QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC));

    // A date that cannot be read does not fail the answer. The text is kept as received, and
    // until() is empty.
    server.route("POST", "/v1/mute", FakeResponse::json(200, R"({"muted":true,"mutedUntil":"demain"})"));
    const auto muted = runTask(api().setMuted(true, 60));
    EXPECT_EQ(muted.mutedUntil, QStringLiteral("demain"));
    EXPECT_FALSE(muted.until());

    // "b" comes before "a", so a client that sorted the channels would fail; the server's order is
    // kept.
    server.route("GET", "/v1/channels", FakeResponse::json(200, R"({"channels":[{"id":"b","name":"B"},{"id":"a","name":"A"}]})"));
    EXPECT_EQ(runTask(api().channels()),
              (QList<ParvoxChannel>{{QStringLiteral("b"), QStringLiteral("B")}, {QStringLiteral("a"), QStringLiteral("A")}}));

    // The second message has an empty text and "x" as its date. Both are accepted, so decoding a
    // message does not parse created_at.
    server.route("GET", "/v1/messages", FakeResponse::json(200, "{\"messages\":[" + messageJson + "," +
        R"({"id":"m0","direction":"to_lead","text":"","status":"queued","created_at":"x","channel_id":"c"})" + "]}"));
    const auto messages = runTask(api().messages());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].id, QStringLiteral("m1"));
    EXPECT_EQ(messages[1].channel_id, QStringLiteral("c"));

    // Answered by the fixture's 201. The result must equal the same JSON decoded directly, so
    // sending and listing share one reading of a message.
    const auto sent = runTask(api().sendMessage(QStringLiteral("Salut"), std::nullopt, std::nullopt));
    EXPECT_EQ(sent, ParvoxMessage::fromJson(object(messageJson)));
}

TEST_F(ParvoxAPITest, NothingCallsAcceptNoContentOrAnyJson)
{
    // For calls that return nothing, an empty body or any valid JSON will do, whatever its shape
    // and whichever of these success statuses comes with it.
    const std::vector<std::pair<const char*, FakeResponse>> accepted = {
        {"204", FakeResponse{204, {}}},
        {"200 empty", FakeResponse{200, {}}},
        {"200 object", FakeResponse::json(200, R"({"ok":true})")},
        {"200 array", FakeResponse::json(200, "[1]")},
        {"202 object", FakeResponse::json(202, "{}")},
    };
    for (const auto& [name, response] : accepted) {
        SCOPED_TRACE(name);
        // All three such calls get the same answer, so they cannot drift apart.
        server.route("POST", "/v1/seen", response);
        server.route("POST", "/v1/push-tokens", response);
        server.route("POST", "/v1/push-registration", response);
        EXPECT_NO_THROW(runTask(api().seen()));
        EXPECT_NO_THROW(runTask(api().setPushTokens(QStringLiteral("p"), std::nullopt)));
        EXPECT_NO_THROW(runTask(api().setPushRegistration({QStringLiteral("i"), QStringLiteral("s")})));
    }
    // A body that is present but not JSON is still refused, even with status 200: such a page may
    // come from something other than the expected server.
    server.route("POST", "/v1/seen", FakeResponse{200, "<html>ok</html>", "text/html"});
    EXPECT_THROW(runTask(api().seen()), DecodingError);
}

TEST_F(ParvoxAPITest, SuccessThatDoesNotDecodeIsADecodingError)
{
    // Each row holds a name, the route as "METHOD path", the answer and the call to run. The rows
    // cover an empty body, a wrong outer type, a wrong field type, a missing required key and a
    // bad element inside a list.
    const std::vector<std::tuple<const char*, QByteArray, FakeResponse, std::function<void()>>> cases = {
        {"me, empty body", "GET /v1/me", FakeResponse{200, {}}, [this] { runTask(api().me()); }},
        {"me, 204", "GET /v1/me", FakeResponse{204, {}}, [this] { runTask(api().me()); }},
        {"me, array", "GET /v1/me", FakeResponse::json(200, "[]"), [this] { runTask(api().me()); }},
        {"me, muted as text", "GET /v1/me", FakeResponse::json(200, R"({"muted":"yes"})"), [this] { runTask(api().me()); }},
        {"messages, empty object", "GET /v1/messages", FakeResponse::json(200, "{}"), [this] { runTask(api().messages()); }},
        {"messages, bad element", "GET /v1/messages", FakeResponse::json(200, R"({"messages":[{"id":"m"}]})"),
         [this] { runTask(api().messages()); }},
        {"channels, not an array", "GET /v1/channels", FakeResponse::json(200, R"({"channels":{}})"),
         [this] { runTask(api().channels()); }},
        {"pair, no token", "POST /v1/pair", FakeResponse::json(200, R"({"deviceId":"d"})"),
         [this] { runTask(api().pair(std::nullopt, std::nullopt, QStringLiteral("n"), QStringLiteral("p"))); }},
        {"pair, push without key", "POST /v1/pair", FakeResponse::json(200, R"({"deviceId":"d","token":"t","push":{"url":"u"}})"),
         [this] { runTask(api().pair(std::nullopt, std::nullopt, QStringLiteral("n"), QStringLiteral("p"))); }},
        {"send, not JSON", "POST /v1/messages", FakeResponse{201, "created", "text/plain"},
         [this] { runTask(api().sendMessage(QStringLiteral("t"), std::nullopt, std::nullopt)); }},
    };
    for (const auto& [name, route, response, call] : cases) {
        SCOPED_TRACE(name);
        // "GET /v1/me" splits into the two arguments of route(). A row replaces its own route
        // before calling, so what earlier rows left behind does not matter.
        const QList<QByteArray> parts = route.split(' ');
        server.route(parts[0], parts[1], response);
        EXPECT_THROW(call(), DecodingError);
    }
    // The counterpart of the "{}" row: an empty list is a good answer, a missing list is not.
    server.route("GET", "/v1/messages", FakeResponse::json(200, R"({"messages":[]})"));
    EXPECT_TRUE(runTask(api().messages()).isEmpty());
}

TEST_F(ParvoxAPITest, RefusalsBecomeTheServersMessageOrItsStatus)
{
    // The server's own message wins when error.message is a string, even an empty one, which is
    // passed on as it is. With any other body the text is built from the status: 502 gives "Erreur
    // du serveur (502).". Extra keys beside the message do not matter.
    const std::vector<std::tuple<const char*, FakeResponse, QString>> cases = {
        {"401 with an error body", FakeResponse::json(401, R"({"error":{"message":"Jeton inconnu ou révoqué.","code":7}})"),
         QStringLiteral("Jeton inconnu ou révoqué.")},
        {"403 with an empty message", FakeResponse::json(403, R"({"error":{"message":""}})"), QString()},
        {"500 with an HTML page", FakeResponse{500, "<html><body>Oops</body></html>", "text/html"},
         QStringLiteral("Erreur du serveur (500).")},
        {"502 empty", FakeResponse{502, {}}, QStringLiteral("Erreur du serveur (502).")},
        {"404 other JSON", FakeResponse::json(404, R"({"error":"introuvable"})"), QStringLiteral("Erreur du serveur (404).")},
        {"400 message not a string", FakeResponse::json(400, R"({"error":{"message":5}})"),
         QStringLiteral("Erreur du serveur (400).")},
        // A redirect that is not followed is an answer like any other, its body included.
        {"302 without a location", FakeResponse::json(302, R"({"error":{"message":"Ailleurs."}})"),
         QStringLiteral("Ailleurs.")},
        {"303 without a location, not JSON", FakeResponse{303, "see other", "text/plain"},
         QStringLiteral("Erreur du serveur (303).")},
        {"418 array", FakeResponse::json(418, "[]"), QStringLiteral("Erreur du serveur (418).")},
    };
    for (const auto& [name, response, expected] : cases) {
        SCOPED_TRACE(name);
        // Reaches the message-by-id call below, whose path has no route.
        server.setFallback(response);
        // The fixture's good answers have to be overwritten as well, because the fallback serves
        // only paths without a route.
        for (const char* path : {"/v1/me", "/v1/seen", "/v1/messages"}) {
            server.route("GET", path, response);
            server.route("POST", path, response);
        }
        // Four calls of different kinds, returning a value, nothing, a list and a single message,
        // must all report a refusal the same way.
        EXPECT_EQ(parvoxErrorOf([this] { return api().me(); }), expected);
        EXPECT_EQ(parvoxErrorOf([this] { return api().seen(); }), expected);
        EXPECT_EQ(parvoxErrorOf([this] { return api().messages(); }), expected);
        EXPECT_EQ(parvoxErrorOf([this] { return api().message(QStringLiteral("m 1")); }), expected);
    }
}

TEST_F(ParvoxAPITest, UnreachableServer)
{
    // The server is there but gives no answer, which must read the same as no server at all.
    server.route("GET", "/v1/me", FakeResponse{.drop = true});
    EXPECT_EQ(parvoxErrorOf([this] { return api().me(); }), unreachable);

    // Listens first to obtain a real port and closes again, so that the URL points to a port where
    // nothing listens any more.
    FakeHttpServer closed;
    ASSERT_TRUE(closed.listen());
    // Read before close(), while the server still has its port.
    const QUrl gone = closed.url();
    closed.close();
    EXPECT_EQ(parvoxErrorOf([&] { return ParvoxAPI(gone, QStringLiteral("t")).seen(); }), unreachable);
}

TEST(ParvoxAPIPlaceholder, WithoutServerEveryCallIsUnreachable)
{
    // Without a server the client gets an https address under .invalid, a top-level domain
    // reserved so that it never resolves. Calls then take the normal road and fail like any
    // unreachable server, so callers need no special case. The token is kept all the same.
    const ParvoxAPI api(std::nullopt, QStringLiteral("t"));
    EXPECT_EQ(api.server.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(api.server.host().endsWith(QStringLiteral(".invalid"))) << api.server.toString().toStdString();
    EXPECT_EQ(api.token, QStringLiteral("t"));
    EXPECT_EQ(parvoxErrorOf([&] { return api.me(); }), unreachable);
    EXPECT_EQ(parvoxErrorOf([&] { return api.seen(); }), unreachable);
    EXPECT_EQ(parvoxErrorOf([&] { return api.pair(std::nullopt, std::nullopt, QStringLiteral("n"), QStringLiteral("p")); }),
              unreachable);
    EXPECT_EQ(parvoxErrorOf([&] { return api.messages(); }), unreachable);
}

TEST_F(ParvoxAPITest, ClientMayGoAwayWhileACallIsInFlight)
{
    server.route("GET", "/v1/me", FakeResponse{200, R"({"muted":true})", "application/json", {}, 100});
    // shortLived is destroyed when the lambda returns, before runTask waits for the answer. The
    // call must therefore keep what it needs itself and not reach back into the client.
    QCoro::Task<ParvoxAPI::MuteState> task = [&] {
        const ParvoxAPI shortLived(server.url(), QStringLiteral("short"));
        return shortLived.me();
    }();
    EXPECT_TRUE(runTask(std::move(task)).muted);
    // The token of the destroyed client must still have reached the server intact.
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer short");
}

TEST_F(ParvoxAPITest, ConcurrentCallsAnswerInTheirOwnOrder)
{
    // Delayed so that this call, though started first, is answered after the other one.
    server.route("GET", "/v1/me", FakeResponse{200, R"({"muted":true})", "application/json", {}, 300});
    server.route("GET", "/v1/channels", FakeResponse::json(200, R"({"channels":[{"id":"c","name":"C"}]})"));
    const ParvoxAPI client = api();
    // QCoro tasks start when they are called, so both requests are under way before either is
    // awaited.
    auto slow = client.me();
    auto fast = client.channels();
    // Awaited in the opposite order to the start. Each result must belong to its own call, even
    // though the answers arrive the other way round.
    EXPECT_EQ(runTask(std::move(fast)).size(), 1);
    EXPECT_TRUE(runTask(std::move(slow)).muted);
}

TEST(ParvoxAPITimeout, HungServerTimesOutAsUnreachable)
{
    // Skipped when the variable is unset or empty, because this test lasts about half a minute.
    if (qEnvironmentVariableIsEmpty("PARVOX_RUN_TIMEOUT_TESTS"))
        GTEST_SKIP() << "runs as its own ctest entry (kit_api_timeout)";
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/v1/me", FakeResponse{.hang = true});
    QElapsedTimer clock;
    clock.start();
    // The test's limit of 45 seconds is longer than the client's own, so the client must give up
    // first. If the test's limit ran out instead, the exception would not be a ParvoxError and the
    // helper would record a failure.
    EXPECT_EQ(parvoxErrorOf([&] { return ParvoxAPI(server.url(), std::nullopt).me(); }, 45'000), unreachable);
    // The lower bound shows that the failure came from the time-out and not from an early
    // connection error.
    EXPECT_GE(clock.elapsed(), 29'000);
}
