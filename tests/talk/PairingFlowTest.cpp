// The pairing flow against a loopback server, with a real Secret Service (with-keyring.sh):
// the device token it hands over must stay owned by whoever keeps it.

#include "FakeEventServer.h"
#include "PairingFlow.h"

#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/PushRelay.h"
#include "RunTask.h"
#include "TestEnvironment.h"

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
    EXPECT_EQ(PushRelay::url(), QUrl(QStringLiteral("https://relais.example")));

    // The flow has let go of its own copies: the two kept here are all that share the text.
    // One reference short, the token is freed while a holder still sends it (a garbled
    // Authorization header the server refuses as malformed).
    const bool shortCounted = kept->token->isDetached();
    EXPECT_FALSE(shortCounted);
    if (shortCounted)
        new QString(*kept->token); // so the two holders going away do not free it twice
}
