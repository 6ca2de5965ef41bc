/*
 * Drives ControlClient against a fake HTTP server in the same process and checks both what is sent
 * and how answers come back. A test sets a route, runs the client's coroutine to its end with
 * runTask, then looks at the result and at the last request the server saw. Failures arrive as a
 * thrown ControlError, whose code is the HTTP status when the server refused and 0 when no usable
 * answer came through. A successful answer whose JSON does not fit throws a DecodingError instead.
 */
#include "model/ControlClient.h"

#include "FakeHttpServer.h"
#include "RunTask.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace ParvoxLead;
using ParvoxTest::FakeResponse;

namespace {

class ControlClientTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a
    // listening server.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    ControlClient client{network, [this] { return server.url().toString(); }, [] { return QStringLiteral("secret-token"); }};
    QNetworkAccessManager network;
    ParvoxTest::FakeHttpServer server;
};

// Turns the thrown error into a value to compare. A request that succeeds is itself a test
// failure, and the -1 then returned matches no code expected here; other exception types pass
// through.
ControlError requestError(ControlClient& client, QString method, QString path)
{
    try {
        ParvoxTest::runTask(client.request(method, path));
    } catch (const ControlError& e) {
        return e;
    }
    ADD_FAILURE() << "the request did not fail";
    return ControlError(-1, {});
}

} // namespace

TEST_F(ControlClientTest, HeadersAndBodyOnlyWhenGiven)
{
    server.route("GET", "/internal/devices", FakeResponse::json(200, R"({"devices":[]})"));
    server.route("PUT", "/internal/channels", FakeResponse::json(200, R"({"channels":[{"id":"1","name":"A","target":"a"}]})"));

    EXPECT_TRUE(ParvoxTest::runTask(client.devices()).isEmpty());
    const auto get = server.lastRequest();
    EXPECT_EQ(get.header("authorization"), "Bearer secret-token");
    EXPECT_FALSE(get.hasHeader("content-type"));
    EXPECT_TRUE(get.body.isEmpty());

    // The id "old" must be missing from the body sent, while the list returned carries the id "1"
    // that the server assigned. The body is compared byte for byte, so the order of the keys
    // counts too.
    const auto saved = ParvoxTest::runTask(client.saveChannels({Channel{QString("old"), "A", "a"}}));
    EXPECT_EQ(saved, (QList<Channel>{Channel{QString("1"), "A", "a"}}));
    const auto put = server.lastRequest();
    EXPECT_EQ(put.header("content-type"), "application/json");
    EXPECT_EQ(put.body, R"({"channels":[{"name":"A","target":"a"}]})") << "ids are never sent";
}

TEST_F(ControlClientTest, FailuresCarryStatusAndMessage)
{
    server.route("POST", "/internal/pairing-code", FakeResponse::json(500, R"({"error":{"message":"Plus de codes."}})"));
    server.route("GET", "/internal/devices", FakeResponse::json(500, ""));
    // Without a JSON error message in the body, be it empty or HTML, the description is built from
    // the status code.
    server.route("GET", "/internal/channels", FakeResponse{502, "<html>bad gateway</html>", "text/html"});

    const ControlError withMessage = requestError(client, "POST", "internal/pairing-code");
    EXPECT_EQ(withMessage.domain, "parvox");
    EXPECT_EQ(withMessage.code, 500);
    EXPECT_EQ(withMessage.description, "Plus de codes.");
    EXPECT_EQ(requestError(client, "GET", "internal/devices").description, "Erreur du serveur (500).");
    EXPECT_EQ(requestError(client, "GET", "internal/channels").description, "Erreur du serveur (502).");
}

TEST_F(ControlClientTest, TransportFailuresAndUnreadableAnswers)
{
    server.route("GET", "/internal/devices", FakeResponse{.drop = true});
    EXPECT_EQ(requestError(client, "GET", "internal/devices").code, 0);

    // The answer is a 200 with well-formed JSON, but the bot has nothing besides a name, so it
    // fails at decoding and not as a ControlError.
    server.route("GET", "/internal/zeld-bots", FakeResponse::json(200, R"({"bots":[{"name":"a"}]})"));
    EXPECT_THROW(ParvoxTest::runTask(client.bots()), ParvoxKit::DecodingError);

    // Listening and then closing yields an address where a connection is refused; the address must
    // be read before the close.
    ParvoxTest::FakeHttpServer closed;
    ASSERT_TRUE(closed.listen());
    const QString url = closed.url().toString();
    closed.close();
    ControlClient refused(network, [url] { return url; }, [] { return QString(); });
    EXPECT_EQ(requestError(refused, "GET", "internal/devices").code, 0);
}

TEST_F(ControlClientTest, PathIsPercentEncoded)
{
    // The id is one path segment: the space becomes %20, the percent sign %25 and the question
    // mark %3F. Left as it is, the question mark would start a query and cut off /revoke.
    server.route("POST", "/internal/devices/a%20b%25c%3Fd/revoke", FakeResponse::json(200, "{}"));
    ParvoxTest::runTask(client.revoke("a b%c?d"));
    EXPECT_EQ(server.lastRequest().target, "/internal/devices/a%20b%25c%3Fd/revoke");
    EXPECT_EQ(ControlClient::url("http://127.0.0.1:8787", "internal/devices/x/revoke").toString(),
              "http://127.0.0.1:8787/internal/devices/x/revoke");
}

TEST_F(ControlClientTest, HealthIsStatus200Only)
{
    // 204 is a success status as well, yet it does not count as healthy.
    for (const int status : {200, 204, 500}) {
        SCOPED_TRACE(status);
        server.route("GET", "/health", FakeResponse::json(status, status == 204 ? "" : "{}"));
        EXPECT_EQ(ParvoxTest::runTask(client.isHealthy()), status == 200);
        EXPECT_FALSE(server.lastRequest().hasHeader("authorization")) << "the health probe carries no header";
    }
}

TEST_F(ControlClientTest, HealthProbeGivesUpAfterOneSecond)
{
    server.route("GET", "/health", FakeResponse{.hang = true});
    // The 5 s belong to runTask; the probe has to give up by itself before that and report false
    // instead of throwing.
    EXPECT_FALSE(ParvoxTest::runTask(client.isHealthy(), 5000));
}

TEST_F(ControlClientTest, StalledRequestTimesOut)
{
    // The 15-second limit of the real routine, shown once end to end.
    server.route("GET", "/internal/devices", FakeResponse{.hang = true});
    const ControlError e = [&] {
        try {
            // Needs a longer wait than requestError gives, since runTask must outlast the 15 s
            // limit. If nothing is thrown, the -1 below fails the check of the code.
            ParvoxTest::runTask(client.devices(), 25000);
        } catch (const ControlError& e) {
            return e;
        }
        return ControlError(-1, {});
    }();
    EXPECT_EQ(e.code, 0);
    EXPECT_FALSE(e.description.isEmpty());
}

// A hostile or broken listener on the port: the call still ends, within its time, as a failure.
TEST_F(ControlClientTest, HostileAnswersEndAsTransportFailures)
{
    client.setRequestTimeout(ParvoxTest::scaledMs(1000));
    const QByteArray list = R"({"devices":[]})";
    // The list is 14 bytes, so with 400 spaces there are 414 bytes at 50 ms each. The spaces keep
    // the JSON valid, so it is the overall time limit that has to end this request.
    FakeResponse trickle = FakeResponse::json(200, list + QByteArray(400, ' '));
    trickle.trickleMs = 50; // 20 s in all, each byte well within a transfer time-out
    FakeResponse announced = FakeResponse::json(200, list);
    // The body itself is tiny: the announced length, one byte over the limit, is enough for a
    // refusal.
    announced.announcedLength = ControlClient::maxAnswerBytes + 1;
    // No length is announced here, so the client has to count the bytes as they arrive.
    FakeResponse unannounced = FakeResponse::json(200, QByteArray(ControlClient::maxAnswerBytes + 1024, ' '));
    unannounced.announceLength = false;

    const struct {
        const char* name;
        FakeResponse response;
        QString description;
    } cases[] = {
        {"a body sent a byte at a time", trickle, "Le serveur local ne répond pas (délai dépassé)."},
        {"a size past the limit announced", announced, "La réponse du serveur local est trop volumineuse."},
        {"a body past the limit, unannounced", unannounced, "La réponse du serveur local est trop volumineuse."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/internal/devices", c.response);
        const ControlError error = requestError(client, "GET", "internal/devices");
        // The status line said 200, but an answer cut short counts as a transport failure.
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(error.description, c.description);
    }
}

TEST_F(ControlClientTest, RedirectsStayOnTheSameOriginAndTheTokenWithThem)
{
    ParvoxTest::FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    // The other server would answer with a valid list, so following the redirect would succeed,
    // and requestError would then fail the test.
    elsewhere.setFallback(FakeResponse::json(200, R"({"devices":[]})"));
    server.route("GET", "/internal/devices", FakeResponse::redirect(307, elsewhere.url().toEncoded() + "/internal/devices"));
    requestError(client, "GET", "internal/devices");
    EXPECT_EQ(elsewhere.requestCount(), 0) << "nothing, and no token, goes to another origin";

    server.route("GET", "/internal/devices", FakeResponse::redirect(307, "/internal/devices-moved"));
    server.route("GET", "/internal/devices-moved", FakeResponse::json(200, R"({"devices":[]})"));
    EXPECT_TRUE(ParvoxTest::runTask(client.devices()).isEmpty());
    EXPECT_EQ(server.lastRequest().path, "/internal/devices-moved");
}
