// The pairing flow and the push registration against loopback servers, with a real Secret
// Service (with-keyring.sh): the device token it hands over must stay owned by whoever keeps it.

#include "FakeEventServer.h"
#include "PairingFlow.h"
#include "PushRegistrar.h"

#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/PushRelay.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeResponse;
using ParvoxTest::RecordedRequest;
using ParvoxTest::waitUntil;

TEST(PairingFlowTest, TheHandedTokenIsCountedOncePerHolder)
{
    ParvoxTest::TempHome home;
    FakeEventServer server;
    server.setHandler([](const RecordedRequest& request) {
        if (request.path == "/v1/pair")
            return FakeResponse::json(200, R"({"deviceId":"d1","token":"jeton-de-l-appareil",)"
                                          R"("push":{"url":"https://relais.example","key":"cle-du-relais"}})");
        return FakeResponse::json(404, "{}");
    });

    PairingFlow pairing;
    std::optional<ParvoxAPI> kept, alsoKept;
    QObject::connect(&pairing, &PairingFlow::paired, [&](const ParvoxAPI& api) {
        kept = api;
        alsoKept = api;
    });
    pairing.pairWithCode(server.url().toString(), QStringLiteral("123456"));
    ASSERT_TRUE(waitUntil([&] { return kept.has_value() || !pairing.error().isEmpty(); }))
        << pairing.error().toStdString();
    ASSERT_TRUE(kept && kept->token) << pairing.error().toStdString();
    EXPECT_EQ(*kept->token, QStringLiteral("jeton-de-l-appareil"));
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), QStringLiteral("cle-du-relais"));
    EXPECT_EQ(PushRelay::url(QSettings()), QUrl(QStringLiteral("https://relais.example"))) << "in the app's own settings";

    // The flow has let go of its own copies: the two kept here are all that share the text.
    // One reference short, the token is freed while a holder still sends it (a garbled
    // Authorization header the server refuses as malformed).
    const bool shortCounted = kept->token->isDetached();
    EXPECT_FALSE(shortCounted);
    if (shortCounted)
        new QString(*kept->token); // so the two holders going away do not free it twice
}

// The relay and the Mac both on loopback: the first refresh creates the registration and hands
// it to the Mac, later ones update it at the relay and hand it over again (the Mac may have
// missed it); a relay that forgot it gets a new one.
TEST(PushRegistrarTest, RegistersAtTheRelayAndTellsTheMac)
{
    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer relay;
    ASSERT_TRUE(relay.listen());
    int created = 0;
    relay.route("POST", "/relais/v1/register", [&](const RecordedRequest&) {
        ++created;
        return FakeResponse::json(201, QStringLiteral(R"({"id":"reg-%1","secret":"secret-%1"})").arg(created).toUtf8());
    });
    int updateStatus = 204;
    relay.route("PUT", "/relais/v1/register/reg-1", [&](const RecordedRequest&) { return FakeResponse::json(updateStatus, "{}"); });
    FakeEventServer mac;
    mac.setHandler([](const RecordedRequest&) { return FakeResponse::json(204, ""); });
    const ParvoxAPI api(mac.url(), QStringLiteral("jeton"));

    PushRegistrar registrar;
    QSignalSpy refreshed(&registrar, &PushRegistrar::refreshed);
    const auto refresh = [&] {
        const qsizetype before = refreshed.size();
        registrar.refresh(api);
        return waitUntil([&] { return refreshed.size() == before + 1; }, 20000) && refreshed.last().first().toBool();
    };
    const auto handedOver = [&] {
        QList<QJsonObject> bodies;
        for (const RecordedRequest& r : mac.requests("POST", "/v1/push-registration"))
            bodies.append(QJsonDocument::fromJson(r.body).object());
        return bodies;
    };

    // Not configured: nothing asked of anyone.
    registrar.refresh(api);
    EXPECT_EQ(refreshed.size(), 1);
    EXPECT_FALSE(refreshed.last().first().toBool());
    EXPECT_EQ(relay.requestCount(), 0);

    QSettings settings; // the app's own, where the registrar reads the relay
    PushRelay::configure(settings, relay.url().toString() + QStringLiteral("/relais"), QStringLiteral("Y2xlZi1wdXNo"));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(QJsonDocument::fromJson(relay.requests().first().body).object(), (QJsonObject{{"platform", "linux"}}));
    ASSERT_EQ(handedOver().size(), 1);
    EXPECT_EQ(handedOver().last(), (QJsonObject{{"id", "reg-1"}, {"secret", "secret-1"}}));
    EXPECT_EQ(mac.requests("POST", "/v1/push-registration").last().header("authorization"), "Bearer jeton");

    ASSERT_TRUE(refresh());
    EXPECT_EQ(relay.lastRequest().method, "PUT");
    EXPECT_EQ(relay.lastRequest().header("authorization"), "Bearer secret-1");
    EXPECT_EQ(created, 1);
    ASSERT_EQ(handedOver().size(), 2);
    EXPECT_EQ(handedOver().last(), (QJsonObject{{"id", "reg-1"}, {"secret", "secret-1"}}));

    updateStatus = 401;
    ASSERT_TRUE(refresh());
    EXPECT_EQ(created, 2);
    EXPECT_EQ(handedOver().last(), (QJsonObject{{"id", "reg-2"}, {"secret", "secret-2"}}));
    EXPECT_EQ(PushRelay::registration()->id, "reg-2");
    Keychain::remove(Keychain::pushRegistrationAccount);
    Keychain::remove(Keychain::pushKeyAccount);
}
