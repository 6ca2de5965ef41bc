// Registration at the relay against a scripted HTTP server; the registration lives in a real
// Secret Service, the relay URL in a settings file of the test's own, apart from the default.
#include "FakeHttpServer.h"
#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/HttpLimits.h"
#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Core/PushRelay.h"
#include "ParvoxKit/Core/TransportError.h"
#include "RunTask.h"
#include "SecretServiceProbe.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QSettings>
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeResponse;

namespace {

// A body that is not a JSON object yields an empty object, so a comparison with expected fields
// fails instead of crashing.
QJsonObject bodyOf(const ParvoxTest::RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Each test gets its own home, settings file and relay server, while the keyring is shared and has
// to be cleared. Routes are set by the tests themselves.
class PushRelaySync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SecretServiceProbe::defaultCollectionUnlocked());
        // The server has to listen before configureRelay() reads its URL.
        ASSERT_TRUE(relay.listen());
        Keychain::remove(Keychain::pushRegistrationAccount);
        Keychain::remove(Keychain::pushKeyAccount);
    }

    // Call this before storeRegistration(), because configuring forgets any stored registration.
    // The "/base" prefix shows that the API path is appended to the configured URL: "/base" gives
    // "/base/v1/register".
    void configureRelay()
    {
        PushRelay::configure(settings, relay.url().toString() + QStringLiteral("/base"), QStringLiteral("a2V5"));
    }

    void storeRegistration(const PushRelay::Registration& registration)
    {
        // Plants the record as JSON text, the form sync() itself keeps, then reads it back so that
        // a planting problem shows here and not in a later expectation.
        Keychain::save(QString::fromUtf8(QJsonDocument(registration.toJson()).toJson()),
                       Keychain::pushRegistrationAccount);
        ASSERT_EQ(PushRelay::registration(), registration);
    }

    // Runs one sync to its end and rethrows its error. The result is a registration only when one
    // was created; an update, or having no relay, gives nullopt.
    std::optional<PushRelay::Registration> sync(std::optional<QString> ptt = QStringLiteral("ptt-1"),
                                                std::optional<QString> alert = std::nullopt)
    {
        return ParvoxTest::runTask(PushRelay::sync(SettingsFile::of(settings), QStringLiteral("ios"), ptt, alert));
    }

    // Declared first because the settings path below is built from it: members are initialised in
    // this order and destroyed in reverse.
    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer relay;
    QSettings settings{home.configHome() + QStringLiteral("/host.conf"), QSettings::IniFormat};
    // The space in the id makes the escaping visible: "reg 1" must appear in the request path as
    // "reg%201".
    const PushRelay::Registration stored{QStringLiteral("reg 1"), QStringLiteral("secret-1")};
};

TEST_F(PushRelaySync, WithoutRelayUrlNothingIsSent)
{
    EXPECT_EQ(PushRelay::url(settings), std::nullopt);
    EXPECT_EQ(sync(), std::nullopt);
    EXPECT_EQ(relay.requestCount(), 0);
}

TEST_F(PushRelaySync, UnparsableRelayUrlCountsAsNone)
{
    // The second text opens an IPv6 address without closing the bracket, which QUrl rejects as
    // invalid.
    for (const QString& text : {QString(), QStringLiteral("http://[::1")}) {
        SCOPED_TRACE(text.toStdString());
        // Written straight to the settings, so that the reading side is tested without
        // configure().
        settings.setValue(PushRelay::urlKey, text);
        EXPECT_EQ(PushRelay::url(settings), std::nullopt);
        EXPECT_EQ(sync(), std::nullopt);
    }
    EXPECT_EQ(relay.requestCount(), 0);
}

TEST_F(PushRelaySync, ConfigureStoresUrlAndKeyAndForgetsTheRegistration)
{
    // Planted first, otherwise the final check for a forgotten registration would pass with
    // nothing to forget.
    storeRegistration(stored);
    PushRelay::configure(settings, QStringLiteral("https://relay.example/base"), QStringLiteral("a2V5"));

    // A second QSettings object and the literal key pin the name under which the URL is kept,
    // independently of urlKey.
    EXPECT_EQ(QSettings(settings.fileName(), QSettings::IniFormat).value(QStringLiteral("pushUrl")).toString(),
              QStringLiteral("https://relay.example/base"));
    EXPECT_EQ(PushRelay::url(settings), QUrl(QStringLiteral("https://relay.example/base")));
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), QStringLiteral("a2V5"));
    EXPECT_EQ(PushRelay::registration(), std::nullopt);
}

// The relay URL is read and written in the store the host gives, never in the default one.
TEST_F(PushRelaySync, OnlyTheHostsStoreHoldsTheRelayUrl)
{
    QSettings defaults;
    // The default store gets a working relay URL, so any fallback to it would show up as a
    // request.
    defaults.setValue(PushRelay::urlKey, relay.url().toString() + QStringLiteral("/base"));
    EXPECT_EQ(PushRelay::url(settings), std::nullopt);
    EXPECT_EQ(sync(), std::nullopt);
    EXPECT_EQ(relay.requestCount(), 0) << "the default store's URL is not the host's";

    // Removed so that the check after configureRelay() can tell whether configure wrote to the
    // default store.
    defaults.remove(PushRelay::urlKey);
    configureRelay();
    EXPECT_FALSE(defaults.contains(PushRelay::urlKey));
    relay.route("POST", "/base/v1/register", FakeResponse::json(201, R"({"id":"r","secret":"s"})"));
    EXPECT_TRUE(sync());
    EXPECT_EQ(relay.requestCount(), 1);
}

TEST_F(PushRelaySync, FirstSyncCreatesAndStoresTheRegistration)
{
    configureRelay();
    // The additional "extra" field must be ignored and not make the answer undecodable.
    relay.route("POST", "/base/v1/register",
                FakeResponse::json(201, R"({"id":"r-42","secret":"s-42","extra":true})"));

    const auto created = sync(QStringLiteral("ptt-1"), std::nullopt);

    const PushRelay::Registration expected{QStringLiteral("r-42"), QStringLiteral("s-42")};
    EXPECT_EQ(created, expected);
    EXPECT_EQ(PushRelay::registration(), expected);
    // Fatal, because the lines below inspect the last request.
    ASSERT_EQ(relay.requestCount(), 1);
    const auto request = relay.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/base/v1/register");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // A creation has no secret yet, so it goes out without authorization.
    EXPECT_FALSE(request.hasHeader("authorization"));
    const QJsonObject body = bodyOf(request);
    // The whole object is compared: a missing alert token is left out of the body rather than sent
    // as null.
    EXPECT_EQ(body, (QJsonObject{{"platform", "ios"}, {"pttToken", "ptt-1"}}));
    EXPECT_FALSE(body.contains(QStringLiteral("alertToken")));
    // Kept as the JSON text of the record.
    EXPECT_EQ(QJsonDocument::fromJson(Keychain::load(Keychain::pushRegistrationAccount)->toUtf8()).object(),
              expected.toJson());
}

TEST_F(PushRelaySync, CreationRefusedUnless201)
{
    configureRelay();
    // Even 200 and 202 are refused although the body is a complete registration: only 201 counts
    // as created.
    for (int status : {200, 202, 400, 500}) {
        SCOPED_TRACE(status);
        relay.route("POST", "/base/v1/register", FakeResponse::json(status, R"({"id":"r","secret":"s"})"));
        try {
            sync();
            // Reached only when sync() returns normally, which would mean the status was accepted.
            ADD_FAILURE() << "no error";
        } catch (const ParvoxError& error) {
            EXPECT_EQ(error.message, QStringLiteral("Service de push indisponible."));
        }
        EXPECT_EQ(PushRelay::registration(), std::nullopt);
    }
}

TEST_F(PushRelaySync, CreationWithBadBodyIsADecodingError)
{
    configureRelay();
    // In turn: a missing secret, an id that is a number, text that is not JSON, and no body at
    // all.
    for (const QByteArray& body : {QByteArray(R"({"id":"r"})"), QByteArray(R"({"id":1,"secret":"s"})"),
                                  QByteArray("<html>"), QByteArray()}) {
        SCOPED_TRACE(body.toStdString());
        relay.route("POST", "/base/v1/register", FakeResponse::json(201, body));
        EXPECT_THROW(sync(), DecodingError);
        // The raw account is read because registration() also gives nullopt for undecodable text,
        // and so could not show that nothing was written.
        EXPECT_EQ(Keychain::load(Keychain::pushRegistrationAccount), std::nullopt);
    }
}

TEST_F(PushRelaySync, UpdateSendsTokensWithTheBearerSecret)
{
    configureRelay();
    storeRegistration(stored);
    // The route is given in its escaped form, as the path travels in the request.
    relay.route("PUT", "/base/v1/register/reg%201", FakeResponse::json(200, "{}"));

    // A successful update gives nullopt too, since the stored registration stays valid and there
    // is no new one to report.
    EXPECT_EQ(sync(QStringLiteral("ptt-2"), QStringLiteral("alert-2")), std::nullopt);

    ASSERT_EQ(relay.requestCount(), 1);
    const auto request = relay.lastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/base/v1/register/reg%201");
    EXPECT_EQ(request.header("authorization"), "Bearer secret-1");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // An update carries only the tokens; the platform is sent at creation alone.
    EXPECT_EQ(bodyOf(request), (QJsonObject{{"pttToken", "ptt-2"}, {"alertToken", "alert-2"}}));
    EXPECT_EQ(PushRelay::registration(), stored);
}

TEST_F(PushRelaySync, UpdateAnswersOtherThan401AreNeitherResultNorError)
{
    configureRelay();
    storeRegistration(stored);
    // Only 401 means that the relay no longer knows the registration. Every status here, including
    // 404, must leave the stored one in place.
    for (int status : {204, 403, 404, 500, 503}) {
        SCOPED_TRACE(status);
        relay.route("PUT", "/base/v1/register/reg%201", FakeResponse::json(status, "oops"));
        EXPECT_EQ(sync(std::nullopt, std::nullopt), std::nullopt);
        // With both tokens absent the update is still sent, with an empty object as its body.
        EXPECT_EQ(bodyOf(relay.lastRequest()), QJsonObject{});
        EXPECT_EQ(PushRelay::registration(), stored);
    }
}

TEST_F(PushRelaySync, Update401CreatesOnceAndStoresTheNewRegistration)
{
    configureRelay();
    storeRegistration(stored);
    // The refused update leads to a creation within the same sync() call, so both routes are
    // needed.
    relay.route("PUT", "/base/v1/register/reg%201", FakeResponse::json(401, R"({"error":"unknown"})"));
    relay.route("POST", "/base/v1/register", FakeResponse::json(201, R"({"id":"r-2","secret":"s-2"})"));

    const PushRelay::Registration fresh{QStringLiteral("r-2"), QStringLiteral("s-2")};
    EXPECT_EQ(sync(QStringLiteral("ptt-3"), std::nullopt), fresh);

    const auto requests = relay.requests();
    // Exactly two requests: the creation is tried once and the update is not repeated. Fatal
    // because both entries are indexed below.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[1].method, "POST");
    // The refused secret must not travel with the creation.
    EXPECT_FALSE(requests[1].hasHeader("authorization"));
    EXPECT_EQ(bodyOf(requests[1]), (QJsonObject{{"platform", "ios"}, {"pttToken", "ptt-3"}}));
    EXPECT_EQ(PushRelay::registration(), fresh);
}

TEST_F(PushRelaySync, Update401ThenRefusedCreationLeavesNoRegistration)
{
    configureRelay();
    storeRegistration(stored);
    relay.route("PUT", "/base/v1/register/reg%201", FakeResponse::json(401, ""));
    // The creation fails after the update was refused, which shows when the old registration is
    // dropped.
    relay.route("POST", "/base/v1/register", FakeResponse::json(500, ""));

    EXPECT_THROW(sync(), ParvoxError);
    EXPECT_EQ(relay.requestCount(), 2);
    // The old registration is gone although no new one replaced it, so the next sync starts with a
    // creation instead of repeating a refused update.
    EXPECT_EQ(PushRelay::registration(), std::nullopt);
}

TEST_F(PushRelaySync, UndecodableStoredRegistrationIsReplacedByACreation)
{
    configureRelay();
    // Valid JSON without the secret. Registration::fromJson() throws on such a record, whereas
    // registration() reports it as none, which sends sync() down the creation path.
    Keychain::save(QStringLiteral("{\"id\":\"r\"}"), Keychain::pushRegistrationAccount);
    EXPECT_EQ(PushRelay::registration(), std::nullopt);
    relay.route("POST", "/base/v1/register", FakeResponse::json(201, R"({"id":"r-3","secret":"s-3"})"));

    EXPECT_EQ(sync(), (PushRelay::Registration{QStringLiteral("r-3"), QStringLiteral("s-3")}));
    EXPECT_EQ(relay.lastRequest().method, "POST");
    EXPECT_EQ(PushRelay::registration(), (PushRelay::Registration{QStringLiteral("r-3"), QStringLiteral("s-3")}));
}

TEST_F(PushRelaySync, TransportFailuresAreThrownAndChangeNothing)
{
    configureRelay();
    FakeResponse dropped;
    dropped.drop = true;
    // First failure: the creation request gets a dropped connection, and nothing may be stored.
    relay.route("POST", "/base/v1/register", dropped);
    EXPECT_THROW(sync(), TransportError);
    EXPECT_EQ(PushRelay::registration(), std::nullopt);

    storeRegistration(stored);
    // Second failure: nothing listens on the port any more, so the update is refused at connection
    // and the error keeps Qt's network code.
    relay.close();
    try {
        sync();
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.error, QNetworkReply::ConnectionRefusedError);
        EXPECT_FALSE(error.description.isEmpty());
    }
    // A failed connection says nothing about the registration's validity, so it is kept, unlike
    // after a 401.
    EXPECT_EQ(PushRelay::registration(), stored);
}

// A relay that trickles past the call's deadline or floods past the size limit is a transport
// failure, and its redirect elsewhere never receives the registration's secret.
TEST_F(PushRelaySync, HostileRelayIsATransportFailure)
{
    // The limits are shared beyond this test, so the current ones are kept here and put back
    // below.
    const HttpLimits saved = HttpLimits::current();
    HttpLimits shortened = saved;
    shortened.relayCall = std::chrono::milliseconds(500);
    HttpLimits::setCurrent(shortened);
    configureRelay();

    // The padded body is a complete registration. If the deadline were ignored, sync() would in
    // time succeed and the expected exception would be missing.
    FakeResponse trickle = FakeResponse::json(201, R"({"id":"r","secret":"s","pad":")" + QByteArray(300, 'p') + "\"}");
    trickle.trickleMs = 100;
    relay.route("POST", "/base/v1/register", trickle);
    EXPECT_THROW(ParvoxTest::runTask(PushRelay::sync(SettingsFile::of(settings), QStringLiteral("ios"), std::nullopt,
                                                     std::nullopt),
                                     10000),
                 TransportError);

    // One byte over the limit, sent without announcing a length, so the limit has to be enforced
    // on the bytes received and not on a header.
    FakeResponse flood = FakeResponse::json(201, QByteArray(saved.maxAnswerBytes + 1, ' '));
    flood.announceLength = false;
    relay.route("POST", "/base/v1/register", flood);
    EXPECT_THROW(sync(), TransportError);
    EXPECT_EQ(PushRelay::registration(), std::nullopt);
    // Restored before the redirect part, which therefore runs with the normal deadline.
    HttpLimits::setCurrent(saved);

    ParvoxTest::FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    storeRegistration(stored);
    // A 307 keeps method and body, so following it would repeat the PUT with its tokens at the
    // other server.
    relay.route("PUT", "/base/v1/register/reg%201",
                FakeResponse::redirect(307, elsewhere.url().toString().toUtf8() + "/v1/register/x"));
    EXPECT_EQ(sync(), std::nullopt); // an update answered with anything but 401 is no error
    // The decisive check: a nullopt result alone would not show whether the redirect had been
    // followed.
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

// Pure JSON conversion, hence a plain test without keyring or server.
TEST(PushRelayRegistration, JsonNeedsBothStrings)
{
    const auto decoded = PushRelay::Registration::fromJson({{"id", "a"}, {"secret", "b"}, {"other", 1}});
    EXPECT_EQ(decoded, (PushRelay::Registration{QStringLiteral("a"), QStringLiteral("b")}));
    // The unknown field is dropped on decoding, so it does not reappear when the record is
    // written.
    EXPECT_EQ(decoded.toJson(), (QJsonObject{{"id", "a"}, {"secret", "b"}}));
    EXPECT_THROW(PushRelay::Registration::fromJson({{"id", "a"}}), DecodingError);
    // A default QJsonValue is null: a key that is present without a string is refused like a
    // missing one.
    EXPECT_THROW(PushRelay::Registration::fromJson({{"id", "a"}, {"secret", QJsonValue()}}), DecodingError);
}

} // namespace
