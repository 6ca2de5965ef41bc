/*
 * Checks how the server's JSON answers become devices, bots, channels and pairings, and how server
 * states compare. The decoders are strict: a wrong type, a missing required key or malformed JSON
 * throws a DecodingError whose French description is part of what is tested. Unknown keys are
 * skipped, though their content must still be valid JSON. Error answers are the exception, since
 * reading one gives an empty result instead of throwing. Each test passes literal bytes to the
 * decoders, so no server or model is involved.
 */
#include "model/Records.h"
#include "model/ServerState.h"

#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

using namespace ParvoxLead;
using ParvoxKit::DecodingError;

// The first device has a null last_seen_at and no revoked_at at all; both must come out as an
// absent value. The unknown key "extra" is ignored.
TEST(Records, DevicesDecodeWithOptionalDates)
{
    const auto devices = decodeDevices(R"({"devices":[
        {"id":"a","name":"Phone","platform":"ios","created_at":"t0","last_seen_at":null,"extra":1},
        {"id":"b","name":"Watch","platform":"watchos","created_at":"t1","last_seen_at":"t2","revoked_at":"t3"}]})");
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0], (Device{"a", "Phone", "ios", "t0", std::nullopt, std::nullopt}));
    EXPECT_EQ(devices[1].revoked_at, QString("t3"));
}

// A bad record is not dropped from the list, because a shortened list would look like a complete
// one. The last cases put the error in a key the decoder does not use, or after the end of the
// object, to show that the whole text is checked. Note that 01 is no JSON number, since a leading
// zero is not allowed.
TEST(Records, AnyBadRecordMakesTheWholeAnswerUnreadable)
{
    const std::vector<std::pair<const char*, QByteArray>> bodies = {
        {"missing envelope key", R"({"items":[]})"},
        {"envelope not a list", R"({"devices":{}})"},
        {"missing required key", R"({"devices":[{"id":"a","name":"n","platform":"p"}]})"},
        {"number for a text", R"({"devices":[{"id":1,"name":"n","platform":"p","created_at":"t"}]})"},
        {"number for an optional text", R"({"devices":[{"id":"a","name":"n","platform":"p","created_at":"t","last_seen_at":5}]})"},
        {"element not an object", R"({"devices":["a"]})"},
        {"not JSON", "<html>"},
        {"empty body", ""},
        {"data after the JSON", R"({"devices":[]} x)"},
        {"unterminated", R"({"devices":[)"},
        {"bad escape", R"({"devices":[],"x":"\q"})"},
        {"bad number in a skipped key", R"({"devices":[],"x":01})"},
        {"raw control character", "{\"devices\":[],\"x\":\"a\u0001b\"}"},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        EXPECT_THROW(decodeDevices(body), DecodingError);
    }
    EXPECT_THROW(decodeBots(R"({"bots":[{"name":"a","specialty":"s","paused":1}]})"), DecodingError)
        << "paused must be a JSON boolean";
}

TEST(Records, AnUnreadableAnswerSaysWhyInTheAppsWords)
{
    // Wraps a decoding to be run later, inside the try block. The body is captured by value so
    // that it still exists by then.
    const auto devices = [](const QByteArray& body) { return [body] { decodeDevices(body); }; };
    // The byte given for trailing data counts from zero and passes over blanks: the object fills
    // bytes 0 to 13, the space is byte 14, and the x that is reported is byte 15.
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {devices(R"({"devices":[{"id":"a","name":"n","platform":"p"}]})"), "clé « created_at » manquante"},
        {devices(R"({"items":[]})"), "clé « devices » manquante"},
        {devices(R"({"devices":[{"id":1,"name":"n","platform":"p","created_at":"t"}]})"), "« id » n’est pas un texte"},
        {devices(R"({"devices":{}})"), "« devices » n’est pas une liste"},
        {devices(R"({"devices":["a"]})"), "un appareil n’est pas un objet"},
        {devices("[]"), "la réponse n’est pas un objet"},
        {devices(R"({"devices":[]} x)"), "données après le JSON (octet 15)"},
        {[] { decodeBots(R"({"bots":[{"name":"a","specialty":"s","paused":1}]})"); }, "« paused » n’est pas un booléen"},
        {[] { Bot::fromJson(QJsonObject{{"name", "a"}, {"specialty", "s"}}); }, "clé « paused » manquante"},
        {[] { Channel::fromJson(QJsonObject{{"id", 7}, {"name", "a"}, {"target", "t"}}); }, "« id » n’est pas un texte"},
    };
    for (const auto& [decode, why] : cases) {
        SCOPED_TRACE(why.toStdString());
        try {
            decode();
            // Reached only when nothing was thrown; without it, a body accepted by mistake would
            // pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.description, QStringLiteral("Réponse du serveur illisible : %1.").arg(why));
        }
    }
}

TEST(Records, StringsAndUnknownValuesAreReadInFull)
{
    const auto bots = decodeBots(R"( {"meta":{"a":[1,2.5e-3,true,null,{"b":"c"}]},
        "bots":[{"name":"\u00e9cho \"\ud83d\ude00\"\n","specialty":"R\u00e9p\u00e8te","paused":false,"x":-0.5}]} )");
    ASSERT_EQ(bots.size(), 1);
    EXPECT_EQ(bots[0].name, QStringLiteral("écho \"😀\"\n"));
    EXPECT_EQ(bots[0].specialty, QStringLiteral("Répète"));

    const auto channels = decodeChannels(R"({"channels":[{"name":"a\ude00b","target":"t"}]})");
    // The expected text is built from UTF-16 units, as half a pair has no character of its own to
    // write in a literal.
    EXPECT_EQ(channels[0].name, QString("a") + QChar(0xde00) + "b") << "a lone surrogate is kept as sent";
}

// A channel read without an id is written back without the key, not with an empty or null one.
TEST(Records, ChannelIdIsOptionalAndWrittenOnlyWhenPresent)
{
    const auto channels = decodeChannels(R"({"channels":[{"name":"A","target":"a"},{"id":"7","name":"B","target":"b"}]})");
    ASSERT_EQ(channels.size(), 2);
    EXPECT_FALSE(channels[0].id);
    EXPECT_FALSE(channels[0].toJson().contains("id"));
    EXPECT_EQ(channels[1].toJson().value("id").toString(), "7");
    EXPECT_NE(channels[0], (Channel{QString("x"), "A", "a"})) << "an absent id equals only an absent id";
}

// Only the literal null means that there is no pairing; an array or an object without its expiry
// throws, so a malformed answer cannot pass for "no code". The url may be missing.
TEST(Records, PairingAnswerIsAnObjectOrNull)
{
    EXPECT_EQ(decodePairing("null"), std::nullopt);
    EXPECT_EQ(decodePairing(R"({"code":"K7P3QX","expires":"e"})"), (Pairing{"K7P3QX", std::nullopt, "e"}));
    EXPECT_EQ(decodePairing(R"({"code":"C","url":"parvox://pair?u=x","expires":"e"})")->url, QString("parvox://pair?u=x"));
    EXPECT_THROW(decodePairing(R"({"code":"C"})"), DecodingError);
    EXPECT_THROW(decodePairing("[]"), DecodingError);
}

// The message is found only at error.message. A plain text under "error", or a body that is not
// JSON, gives nothing and does not throw, so the caller must have words of its own for that case.
TEST(Records, ErrorEnvelope)
{
    EXPECT_EQ(decodeErrorMessage(R"({"error":{"message":"Non."}})"), QString("Non."));
    EXPECT_EQ(decodeErrorMessage(R"({"error":"Non."})"), std::nullopt);
    EXPECT_EQ(decodeErrorMessage("<html>"), std::nullopt);
}

// Two stopped states are equal only when their texts are, and even an empty text does not make one
// equal to checking, which is the default state. A stopped state shows its own text as its status,
// while checking has a fixed one.
TEST(ServerState, Equality)
{
    EXPECT_EQ(ServerState::stopped("a"), ServerState::stopped("a"));
    EXPECT_NE(ServerState::stopped("a"), ServerState::stopped("b"));
    EXPECT_NE(ServerState::stopped(""), ServerState::checking());
    EXPECT_EQ(ServerState(), ServerState::checking());
    EXPECT_NE(ServerState::external(), ServerState::embedded());
    EXPECT_EQ(ServerState::checking().statusText(), QStringLiteral("Démarrage…"));
    EXPECT_EQ(ServerState::stopped("Serveur arrêté, relance…").statusText(), QStringLiteral("Serveur arrêté, relance…"));
}
