// The device API client against a server that redirects elsewhere, trickles or floods.
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Core/HttpLimits.h"
#include "ParvoxKit/Core/ParvoxAPI.h"
#include "ParvoxKit/Core/ParvoxError.h"

#include "FakeHttpServer.h"
#include "RunTask.h"

#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeHttpServer;
using ParvoxTest::FakeResponse;
using ParvoxTest::runTask;

namespace {

// The single text expected for failures below the level of an HTTP answer: here a redirect loop, a
// missed deadline and an oversized body.
const QString unreachable = QStringLiteral("Mac injoignable. Tailscale est-il connecté sur cet iPhone ?");

// Turns the end of a call into a string, so that tables can compare success and failure alike. The
// call is passed as a callable and invoked inside the try, so an exception thrown while the task
// is created is caught too. "still waiting" means the test's own limit ran out, which keeps it
// apart from the client's own deadline.
template <typename Call>
std::string outcomeOf(Call call, int timeoutMs = 10000)
{
    try {
        runTask(call(), timeoutMs);
        return "success";
    } catch (const ParvoxError& error) {
        return error.message.toStdString();
    } catch (const ParvoxTest::Timeout&) {
        return "still waiting";
    } catch (const std::exception& other) {
        return std::string("other error: ") + other.what();
    }
}

// Shortened for a test, put back afterwards.
class LimitsForTest {
public:
    explicit LimitsForTest(HttpLimits limits) { HttpLimits::setCurrent(limits); }
    ~LimitsForTest() { HttpLimits::setCurrent(m_saved); }

private:
    // The initialiser runs before the constructor's body, so it captures the limits in force
    // before they are replaced.
    HttpLimits m_saved = HttpLimits::current();
};

// Two servers on the same machine: mac plays the real one, and elsewhere answers any request with
// success. A redirect wrongly followed would therefore look like a working call and would also be
// recorded by elsewhere.
class HostileServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mac.listen());
        ASSERT_TRUE(elsewhere.listen()); // same host, another port: another origin
        elsewhere.setFallback(FakeResponse::json(200, R"({"muted":true})"));
    }

    ParvoxAPI api() const { return ParvoxAPI(mac.url(), QStringLiteral("device-token")); }

    FakeHttpServer mac;
    FakeHttpServer elsewhere;
};

TEST_F(HostileServer, RedirectsAreFollowedOnlyWithinTheOrigin)
{
    const QByteArray other = elsewhere.url().toString().toUtf8();
    struct Case {
        const char* name;
        int status;
        QByteArray location;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"307 to another port", 307, other + "/v1/me", "Erreur du serveur (307)."},
        {"302 to another port", 302, other + "/v1/me", "Erreur du serveur (302)."},
        {"308 to another host name", 308, "http://localhost:" + QByteArray::number(elsewhere.port()) + "/v1/me",
         "Erreur du serveur (308)."},
        {"301 to https on the same host", 301, "https://127.0.0.1:" + QByteArray::number(mac.port()) + "/v1/me",
         "Erreur du serveur (301)."},
        {"307 relative, same origin", 307, "/v2/me", "success"},
        {"302 absolute, same origin", 302, mac.url().toString().toUtf8() + "/v2/me", "success"},
    };
    mac.route("GET", "/v2/me", FakeResponse::json(200, R"({"muted":false})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are emptied for each row, because the counts below are per case.
        mac.clearRequests();
        elsewhere.clearRequests();
        mac.route("GET", "/v1/me", FakeResponse::redirect(c.status, c.location));
        EXPECT_EQ(outcomeOf([&] { return api().me(); }), c.outcome);
        EXPECT_EQ(elsewhere.requestCount(), 0) << "the token must not leave the origin";
        if (c.outcome == "success") {
            // One request to /v1/me and one to /v2/me. The second must carry the token again, as
            // it stays within the origin.
            ASSERT_EQ(mac.requestCount(), 2);
            EXPECT_EQ(mac.lastRequest().path, "/v2/me");
            EXPECT_EQ(mac.lastRequest().header("Authorization"), "Bearer device-token");
        }
    }
}

TEST_F(HostileServer, RedirectsKeepOrDropThePostAsHttpSays)
{
    // A 307 repeats the request as it was, so the second path must receive a POST with the same
    // "{}" body.
    mac.route("POST", "/v1/seen", FakeResponse::redirect(307, "/v2/seen"));
    mac.route("POST", "/v2/seen", FakeResponse{204, {}});
    EXPECT_EQ(outcomeOf([&] { return api().seen(); }), "success");
    EXPECT_EQ(mac.lastRequest().method, "POST");
    EXPECT_EQ(mac.lastRequest().body, "{}");

    // A 303 asks for a GET, which has no body and so no Content-Type. The POST route on /v2/seen
    // is still in place, so a wrongly kept POST would also succeed; the check on the method is
    // what catches it.
    mac.route("POST", "/v1/seen", FakeResponse::redirect(303, "/v2/seen"));
    mac.route("GET", "/v2/seen", FakeResponse{204, {}});
    EXPECT_EQ(outcomeOf([&] { return api().seen(); }), "success");
    EXPECT_EQ(mac.lastRequest().method, "GET");
    EXPECT_FALSE(mac.lastRequest().hasHeader("Content-Type"));
}

TEST_F(HostileServer, EndlessRedirectsWithinTheOriginFailAsUnreachable)
{
    // The path redirects to itself, so only the client's own limit ends the chain.
    mac.route("GET", "/v1/me", FakeResponse::redirect(307, "/v1/me"));
    EXPECT_EQ(outcomeOf([&] { return api().me(); }), unreachable.toStdString());
    // The first request plus one for each redirect allowed.
    EXPECT_EQ(mac.requestCount(), 1 + maxRedirects);
}

TEST_F(HostileServer, ATricklingAnswerEndsAtTheCallsDeadline)
{
    // Must live to the end of the test, since its destructor restores the limits, also when an
    // assertion leaves early. Only deviceCall is set; the other limits take the defaults of
    // HttpLimits.
    LimitsForTest limits({.deviceCall = std::chrono::milliseconds(500)});
    // 30 s of body at one byte per 100 ms: each byte would restart a transfer time-out.
    FakeResponse trickle = FakeResponse::json(200, R"({"muted":true,"agentName":")" + QByteArray(280, 'a') + "\"}");
    trickle.trickleMs = 100;
    mac.route("GET", "/v1/me", trickle);
    EXPECT_EQ(outcomeOf([&] { return api().me(); }), unreachable.toStdString());

    // The deadline covers the whole call: a slow redirect then a trickle still end by it.
    FakeResponse slowRedirect = FakeResponse::redirect(307, "/v2/me");
    // Takes 300 of the 500 ms, leaving about 200 ms for a body that needs some 30 seconds.
    slowRedirect.delayMs = 300;
    mac.route("GET", "/v1/me", slowRedirect);
    mac.route("GET", "/v2/me", trickle);
    EXPECT_EQ(outcomeOf([&] { return api().me(); }), unreachable.toStdString());
}

TEST_F(HostileServer, AnswersOverTheSizeLimitFailAsUnreachable)
{
    // The bodies below are sized from the limit in force, and the next line pins it at 16 MiB, or
    // 16,777,216 bytes.
    const qint64 limit = HttpLimits::current().maxAnswerBytes;
    ASSERT_EQ(limit, 16 * 1024 * 1024);
    const QByteArray prefix = R"({"id":"m1","direction":"to_ulmarin","text":"x","status":"sent","created_at":"x","audioBase64":")";
    // Builds a valid message of exactly the given size. The filler is the size minus the prefix
    // minus 2, for the closing quote and brace, so prefix, filler and ending add up to size again.
    const auto messageOf = [&](qint64 size) { return prefix + QByteArray(size - prefix.size() - 2, 'A') + "\"}"; };

    // Just at the limit (an audio message) still comes through.
    mac.route("GET", "/v1/messages/m1", FakeResponse::json(200, messageOf(limit)));
    EXPECT_EQ(outcomeOf([&] { return api().message(QStringLiteral("m1")); }), "success");

    // One byte over, streamed without announcing its length.
    FakeResponse flood = FakeResponse::json(200, messageOf(limit + 1));
    // With no length announced, the client can notice the excess only by counting the bytes as
    // they arrive.
    flood.announceLength = false;
    mac.route("GET", "/v1/messages/m1", flood);
    EXPECT_EQ(outcomeOf([&] { return api().message(QStringLiteral("m1")); }), unreachable.toStdString());

    // Announced as 2 GiB: refused on the announcement, not after waiting for the bytes.
    FakeResponse announced = FakeResponse::json(200, R"({"muted":true})");
    // 2,147,483,648 bytes. The cast comes before the shift because the value does not fit in a
    // 32-bit int.
    announced.announcedLength = qint64(2) << 30;
    // At one byte a second the 14-byte body takes longer than the 5 seconds given below, so a
    // client that waited for it would come out as "still waiting".
    announced.trickleMs = 1000;
    mac.route("GET", "/v1/me", announced);
    EXPECT_EQ(outcomeOf([&] { return api().me(); }, 5000), unreachable.toStdString());
}

// Qt warns when an object is used from a thread it does not belong to; collect them.
QMutex warningsMutex;
// Shared by all threads that log, hence the mutex above.
QStringList warnings;
// Qt calls the message handler on whichever thread logs, so the list is changed under the lock.
// Debug and info messages are left out, as they do not signal misuse.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker lock(&warningsMutex);
    warnings << message;
}

TEST_F(HostileServer, AClientValueWorksFromAnotherThread)
{
    mac.route("GET", "/v1/me", FakeResponse::json(200, R"({"muted":true})"));
    // One value used from several threads. Each call must take its network manager from the thread
    // it runs on, not from the one where the client was built.
    const ParvoxAPI client = api();
    // The main thread's manager exists already, as in an app that made calls before.
    ASSERT_EQ(outcomeOf([&] { return client.me(); }), "success");

    // Cleared before the handler goes in, so that only messages from the rounds below are judged.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    for (int round = 0; round < 2; ++round) { // a second thread gets a manager of its own again
        SCOPED_TRACE(round);
        std::string outcome;
        // The lambda captures outcome and client by reference, so the thread must have ended
        // before this round's variables go out of scope.
        std::unique_ptr<QThread> thread(QThread::create([&] { outcome = outcomeOf([&] { return client.me(); }); }));
        thread->start();
        // This thread keeps turning so that the fake server can answer.
        EXPECT_TRUE(ParvoxTest::waitUntil([&] { return thread->isFinished(); }, 10000));
        // Destroying a QThread that still runs aborts the program, so this also covers a poll that
        // gave up. It makes reading outcome below free of a race as well.
        thread->wait();
        EXPECT_EQ(outcome, "success");
    }
    // Put back before the check, so that a failure is reported with the usual handler in place.
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings.join(u'\n').toStdString(), "");
}

// The path plays no part. Host names compare without regard to case, and a missing port stands for
// the scheme's default: 443 for https, 80 for http. With 8443 written on both sides, http and
// https still differ.
TEST(SameOrigin, SchemeHostAndPortCount)
{
    const auto same = [](const char* a, const char* b) { return sameOrigin(QUrl(QString::fromLatin1(a)), QUrl(QString::fromLatin1(b))); };
    EXPECT_TRUE(same("https://mac.ts.net:8443/v1/me", "https://MAC.ts.net:8443/v2"));
    EXPECT_TRUE(same("https://mac.ts.net/a", "https://mac.ts.net:443/b"));
    EXPECT_TRUE(same("http://mac/a", "http://mac:80/b"));
    EXPECT_FALSE(same("https://mac.ts.net:8443/a", "http://mac.ts.net:8443/a"));
    EXPECT_FALSE(same("https://mac.ts.net:8443/a", "https://mac.ts.net:8444/a"));
    EXPECT_FALSE(same("https://mac.ts.net/a", "https://evil.example/a"));
}

} // namespace
