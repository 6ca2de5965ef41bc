// When a device was last seen, in the wording of French relative dates.

#include "UiTestSupport.h"
#include "ui/LastSeen.h"

#include <gtest/gtest.h>

using namespace ParvoxLead;

namespace {

// Mid-June: no daylight-saving change near it in any zone the tests run in.
const QDateTime now = QDateTime(QDate(2025, 6, 18), QTime(12, 0), Qt::UTC);

// Writes a moment in UTC with milliseconds, so the reference instant becomes
// 2025-06-18T12:00:00.000Z. The milliseconds are needed: the same form without them is among the
// texts that do not parse below.
QString iso(const QDateTime& moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

// Smaller remainders are dropped: 2 hours and 59 seconds reads as 2 hours. An offset is honoured
// too: 13:55 at +02:00 is 11:55 UTC, five minutes before the reference instant.
TEST(LastSeenTest, DescribesTheLargestUnitThatDiffers)
{
    const struct {
        std::optional<QString> lastSeen;
        const char* expected;
    } cases[] = {
        {std::nullopt, "Jamais vu"},
        {iso(now.addDays(-1)), "Vu hier"},
        {iso(now.addSecs(-30 * 3600)), "Vu hier"},
        {iso(now.addDays(-2)), "Vu avant-hier"},
        {iso(now.addDays(-3)), "Vu il y a 3 jours"},
        {iso(now.addSecs(-5 * 60)), "Vu il y a 5 minutes"},
        {iso(now.addSecs(-60)), "Vu il y a 1 minute"},
        {iso(now.addSecs(-2 * 3600 - 59)), "Vu il y a 2 heures"},
        {iso(now.addSecs(-42)), "Vu il y a 42 secondes"},
        {iso(now), "Vu maintenant"},
        {iso(now.addDays(-10)), "Vu la semaine dernière"},
        {iso(now.addDays(-15)), "Vu il y a 2 semaines"},
        {iso(now.addDays(-40)), "Vu le mois dernier"},
        {iso(now.addMonths(-3)), "Vu il y a 3 mois"},
        {iso(now.addDays(-400)), "Vu l’année dernière"},
        {iso(now.addYears(-3)), "Vu il y a 3 ans"},
        {iso(now.addSecs(5 * 60)), "Vu dans 5 minutes"}, // a clock ahead of ours
        {QStringLiteral("2025-06-18T13:55:00.000+02:00"), "Vu il y a 5 minutes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastSeen.value_or(QStringLiteral("(absent)")).toStdString());
        const Device d = ParvoxTest::device(QStringLiteral("d1"), QStringLiteral("iPhone"), QStringLiteral("ios"), c.lastSeen);
        // The reference instant is passed in, so the result does not depend on the day the test
        // runs.
        EXPECT_EQ(lastSeenText(d, now), QString::fromUtf8(c.expected));
    }
}

// A text that is present but unreadable differs from an absent one, which gives "Jamais vu". The
// prefix stays with its trailing space. The cases cover an empty text, a word, absent
// milliseconds, a space in place of the T, and a month 13.
TEST(LastSeenTest, ADateThatDoesNotParseLeavesVuAlone)
{
    for (const char* text : {"", "hier", "2025-06-17T12:00:00Z", "2025-06-17 12:00:00.000Z", "2025-13-01T00:00:00.000Z"}) {
        SCOPED_TRACE(text);
        const Device d = ParvoxTest::device(QStringLiteral("d1"), QStringLiteral("iPhone"), QStringLiteral("ios"),
                                            QString::fromUtf8(text));
        EXPECT_EQ(lastSeenText(d, now), QStringLiteral("Vu "));
    }
}

} // namespace
