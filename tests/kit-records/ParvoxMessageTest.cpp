/*
 * Checks the timestamp parser and the JSON form of messages and channels. Literals are turned into
 * objects, decoded with fromJson, compared, and often written back with toJson to see that nothing
 * is lost or added. Two kinds of bad input are kept apart: a key that is missing or of the wrong
 * type throws DecodingError, while a created_at that is no timestamp still decodes and merely
 * leaves date() empty.
 */
#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/ParvoxChannel.h"
#include "ParvoxKit/Core/ParvoxMessage.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ParvoxKit;

namespace {

// Text that is not valid JSON gives an empty object here, not an error. A literal in a case that
// expects a throw must therefore be well formed, or it would throw for the same reason as "{}".
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Must stay in step with the literals in DecodesAndEncodes, which are compared with it field by
// field. The audio, error, waiting_for and progress fields are left at their defaults.
ParvoxMessage sample()
{
    return {QStringLiteral("m1"), QStringLiteral("to_ulmarin"), QStringLiteral("Bonjour"), QStringLiteral("delivered"),
            QStringLiteral("2025-03-01T14:05:09.123Z"), QStringLiteral("c1")};
}

} // namespace

TEST(IsoDate, ValidTextsGiveTheirInstant)
{
    // The one instant that the first rows spell in different ways.
    const qint64 reference = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC).toMSecsSinceEpoch();
    // An offset is subtracted to reach UTC: 15:05 at +01:00 is 14:05, 09:35 at -04:30 is 14:05,
    // and 13:05 on March 2 at +23:00 is 14:05 on March 1. The fraction is decimal, not a count of
    // milliseconds: ".1" is 100 ms, 23 less than the reference's 123, and ".12" is 120 ms, 3 less.
    const std::vector<std::pair<const char*, qint64>> cases = {
        {"2025-03-01T14:05:09.123Z", reference},
        {"2025-03-01T15:05:09.123+01:00", reference},
        {"2025-03-01T09:35:09.123-04:30", reference},
        {"2025-03-02T13:05:09.123+23:00", reference},
        {"2025-03-01T14:05:09.123+00:00", reference},
        {"2025-03-01T14:05:09.123-00:00", reference},
        {"2025-03-01T14:05:09.1Z", reference - 23},
        {"2025-03-01T14:05:09.12Z", reference - 3},
        {"2025-03-01T14:05:09.123456789Z", reference}, // cut to the millisecond
        {"2025-03-01T14:05:09.000Z", reference - 123},
        {"1970-01-01T00:00:00.000Z", 0},
        {"1969-12-31T23:59:59.999Z", -1}, // before the epoch
        {"2024-02-29T00:00:00.0Z", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()},
        {"2000-02-29T23:59:59.5Z", QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59, 500), Qt::UTC).toMSecsSinceEpoch()},
        {"9999-12-31T23:59:59.999Z", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch()},
        {"0001-01-01T00:00:00.0Z", QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto date = ParvoxMessage::isoDate(QString::fromLatin1(text));
        ASSERT_TRUE(date);
        // Holds for the rows with an offset too: the result is converted to UTC and does not keep
        // the zone it was written in.
        EXPECT_EQ(date->timeSpec(), Qt::UTC);
        EXPECT_EQ(date->toMSecsSinceEpoch(), expected);
    }
}

// Each row departs from the accepted form in one place: a missing part, another separator or
// letter case, a wrong digit count, a value out of range, or something before or after the text.
// The final newline is worth its row because "$" in a regular expression also matches just before
// one.
TEST(IsoDate, EverythingElseGivesNoDate)
{
    const char* const cases[] = {
        "",
        "2025-03-01",
        "2025-03-01T14:05:09Z",       // fraction required
        "2025-03-01T14:05:09.Z",      // at least one digit
        "2025-03-01T14:05:09.123",    // zone required
        "2025-03-01t14:05:09.123Z",
        "2025-03-01T14:05:09.123z",
        "2025-03-01 14:05:09.123Z",
        "2025-03-01T14:05:09,123Z",
        "2025-03-01T14:05.123Z",
        "2025-3-01T14:05:09.123Z",
        "25-03-01T14:05:09.123Z",
        "+2025-03-01T14:05:09.123Z",
        " 2025-03-01T14:05:09.123Z",
        "2025-03-01T14:05:09.123Z ",
        "2025-03-01T14:05:09.123ZZ",
        "2025-03-01T14:05:09.123+01",
        "2025-03-01T14:05:09.123+0100",
        "2025-03-01T14:05:09.123+1:00",
        "2025-03-01T14:05:09.123+01:00Z",
        "2025-03-01T14:05:09.123+24:00",
        "2025-03-01T14:05:09.123+01:60",
        "2025-03-01T14:05:09.123 +01:00",
        "2025-00-01T14:05:09.123Z",
        "2025-13-01T14:05:09.123Z",
        "2025-03-00T14:05:09.123Z",
        "2025-03-32T14:05:09.123Z",
        "2025-04-31T14:05:09.123Z",
        "2025-02-29T14:05:09.123Z", // not a leap year
        "1900-02-29T14:05:09.123Z", // century, not a leap year
        "2025-03-01T24:00:00.000Z",
        "2025-03-01T14:60:09.123Z",
        "2025-03-01T14:05:60.123Z",
        "2025-03-01T14:05:09.12a3Z",
        "2025-03-01T14:05:09.123UTC",
        "２025-03-01T14:05:09.123Z", // full-width digit
        "2025-03-01T14:05:09.123Z\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // Read as UTF-8 for the row with the full-width digit, a character that a Unicode-aware
        // digit test would accept.
        EXPECT_FALSE(ParvoxMessage::isoDate(QString::fromUtf8(text)));
    }
}

// The unknown key "extra" is ignored on reading and so is absent from what is written. Decoding
// that output again must give an equal message.
TEST(ParvoxMessage, DecodesAndEncodes)
{
    const auto message = ParvoxMessage::fromJson(object(
        R"({"id":"m1","direction":"to_ulmarin","text":"Bonjour","status":"delivered",)"
        R"("created_at":"2025-03-01T14:05:09.123Z","channel_id":"c1","extra":42})"));
    EXPECT_EQ(message, sample());
    EXPECT_EQ(message.toJson(), object(R"({"id":"m1","direction":"to_ulmarin","text":"Bonjour","status":"delivered",)"
                                       R"("created_at":"2025-03-01T14:05:09.123Z","channel_id":"c1"})"));
    EXPECT_EQ(ParvoxMessage::fromJson(message.toJson()), message);
    ASSERT_TRUE(message.date());
    EXPECT_EQ(*message.date(), QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC));
}

// A null channel_id is treated like a missing one, and neither comes back as a null when the
// message is written. The created_at value "c" is no timestamp, which decoding accepts.
TEST(ParvoxMessage, MissingOrNullChannelIsAbsentAndNotWritten)
{
    for (const char* json : {R"({"id":"m","direction":"d","text":"t","status":"s","created_at":"c"})",
                             R"({"id":"m","direction":"d","text":"t","status":"s","created_at":"c","channel_id":null})"}) {
        SCOPED_TRACE(json);
        const auto message = ParvoxMessage::fromJson(object(json));
        EXPECT_FALSE(message.channel_id);
        EXPECT_FALSE(message.toJson().contains(QStringLiteral("channel_id")));
        EXPECT_FALSE(message.date());
    }
}

// These keys may be missing or null without an error, but a value of another type is refused: null
// for "error" decodes, the number 1 throws. An empty text is also valid, unlike a null one.
TEST(ParvoxMessage, StateKeysAreReadWhenPresentAndWrittenBack)
{
    const auto message = ParvoxMessage::fromJson(object(
        R"({"id":"m","direction":"to_lead","text":"","status":"failed","created_at":"c","audio":true,)"
        R"("error":"Le transcripteur a échoué.","waiting_for":"lead","progress":"42 %"})"));
    EXPECT_TRUE(message.audio);
    EXPECT_EQ(message.error, QStringLiteral("Le transcripteur a échoué."));
    EXPECT_EQ(message.waiting_for, QStringLiteral("lead"));
    EXPECT_EQ(message.progress, QStringLiteral("42 %"));
    EXPECT_EQ(ParvoxMessage::fromJson(message.toJson()), message);

    // Absent or null: a message as older servers send it, and nothing of them written back.
    const auto plain = ParvoxMessage::fromJson(object(
        R"({"id":"m","direction":"to_lead","text":"t","status":"queued","created_at":"c","audio":null,"error":null})"));
    EXPECT_FALSE(plain.audio);
    EXPECT_FALSE(plain.error || plain.waiting_for || plain.progress);
    // The five are id, direction, text, status and created_at. A sixth key would mean that an
    // absent or null field had been written out.
    EXPECT_EQ(plain.toJson().keys().size(), 5);
    for (const char* json : {R"({"id":"m","direction":"d","text":"t","status":"s","created_at":"c","audio":"oui"})",
                             R"({"id":"m","direction":"d","text":"t","status":"s","created_at":"c","error":1})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(ParvoxMessage::fromJson(object(json)), DecodingError);
    }
}

// Leaves out each of the five required keys in turn, then tries wrong types. The channel_id row
// shows that an optional key is still checked when it holds a value: the number 5 is refused.
TEST(ParvoxMessage, RequiredKeysMustBeStrings)
{
    const char* const cases[] = {
        R"({"id":"m","direction":"d","text":"t","status":"s"})",
        R"({"direction":"d","text":"t","status":"s","created_at":"c"})",
        R"({"id":"m","text":"t","status":"s","created_at":"c"})",
        R"({"id":"m","direction":"d","status":"s","created_at":"c"})",
        R"({"id":"m","direction":"d","text":"t","created_at":"c"})",
        R"({"id":7,"direction":"d","text":"t","status":"s","created_at":"c"})",
        R"({"id":"m","direction":"d","text":null,"status":"s","created_at":"c"})",
        R"({"id":"m","direction":"d","text":"t","status":"s","created_at":"c","channel_id":5})",
        R"({})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(ParvoxMessage::fromJson(object(json)), DecodingError);
    }
    // The loop has already shown that this case throws; the second run is there to read the
    // description, which must name the missing key.
    try {
        ParvoxMessage::fromJson(object(cases[0]));
    } catch (const DecodingError& error) {
        EXPECT_TRUE(error.description.contains(QStringLiteral("created_at"))) << error.what();
    }
}

TEST(ParvoxMessage, EqualityAndDirection)
{
    ParvoxMessage other = sample();
    other.status = QStringLiteral("queued");
    EXPECT_NE(sample(), other);
    // Starts again from a fresh sample, so the change of status cannot be what makes the next
    // comparisons differ.
    other = sample();
    other.channel_id.reset();
    EXPECT_NE(sample(), other);
    // The optional now holds a value, an empty one, which must still differ from "c1".
    other.channel_id = QString();
    EXPECT_NE(sample(), other);

    // The direction "to_ulmarin" marks a message from the lead. The match is exact: other letter
    // case, a trailing space or an empty text all give false.
    EXPECT_TRUE(sample().fromLead());
    other = sample();
    for (const char* direction : {"To_ulmarin", "TO_ULMARIN", "to_lead", "", "to_ulmarin "}) {
        other.direction = QString::fromLatin1(direction);
        EXPECT_FALSE(other.fromLead()) << direction;
    }
}

// A channel needs both id and name as strings, while specialty may be missing and survives a round
// trip when given. The unknown key "x" is dropped.
TEST(ParvoxChannel, DecodeEncodeEquality)
{
    const auto channel = ParvoxChannel::fromJson(object(R"({"id":"c1","name":"Lead Dev","x":true})"));
    // The extra parentheses keep the preprocessor from splitting the braced value at its comma
    // into two macro arguments.
    EXPECT_EQ(channel, (ParvoxChannel{QStringLiteral("c1"), QStringLiteral("Lead Dev")}));
    EXPECT_EQ(channel.toJson(), object(R"({"id":"c1","name":"Lead Dev"})"));
    EXPECT_NE(channel, (ParvoxChannel{QStringLiteral("c1"), QStringLiteral("Other")}));
    EXPECT_NE(channel, (ParvoxChannel{QStringLiteral("c2"), QStringLiteral("Lead Dev")}));
    const auto special = ParvoxChannel::fromJson(object(R"({"id":"c1","name":"Notes","specialty":"Prend des notes"})"));
    EXPECT_EQ(special.specialty, QStringLiteral("Prend des notes"));
    EXPECT_EQ(ParvoxChannel::fromJson(special.toJson()), special);
    for (const char* json : {R"({"id":"c1"})", R"({"name":"n"})", R"({"id":1,"name":"n"})", R"({"id":"c","name":null})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(ParvoxChannel::fromJson(object(json)), DecodingError);
    }
}
