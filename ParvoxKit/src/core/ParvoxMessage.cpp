/*
 * Converts a message to and from JSON and parses its timestamp. The creation time stays text as
 * received, and date() parses it on each call through isoDate(), so a malformed date gives an
 * empty result instead of failing the decode. isoDate() checks the fixed positions, then the
 * ranges, the fraction and the zone, and turns the fields into milliseconds since 1970 in UTC.
 */
#include "ParvoxKit/Core/ParvoxMessage.h"

#include "ParvoxKit/Core/JsonFields.h"

namespace ParvoxKit {

using namespace Qt::StringLiterals;

ParvoxMessage ParvoxMessage::fromJson(const QJsonObject& object)
{
    using namespace JsonFields;
    // Values are matched to members by position, not by key. Many are strings, so two swapped
    // lines would still compile.
    return ParvoxMessage{
        requiredString(object, "id"_L1),
        requiredString(object, "direction"_L1),
        requiredString(object, "text"_L1),
        requiredString(object, "status"_L1),
        requiredString(object, "created_at"_L1),
        optionalString(object, "channel_id"_L1),
        optionalBool(object, "audio"_L1).value_or(false),
        optionalString(object, "error"_L1),
        optionalString(object, "waiting_for"_L1),
        optionalString(object, "progress"_L1),
    };
}

QJsonObject ParvoxMessage::toJson() const
{
    QJsonObject object{
        {"id"_L1, id},
        {"direction"_L1, direction},
        {"text"_L1, text},
        {"status"_L1, status},
        {"created_at"_L1, created_at},
    };
    if (channel_id)
        object.insert("channel_id"_L1, *channel_id);
    // False is written as no key at all, which fromJson reads back as false.
    if (audio)
        object.insert("audio"_L1, true);
    // Pointers keep the optional strings from being copied into the list; the first * reaches the
    // optional, the second its string.
    for (const auto& [key, value] : {std::pair{"error"_L1, &error}, std::pair{"waiting_for"_L1, &waiting_for},
                                     std::pair{"progress"_L1, &progress}}) {
        if (*value)
            object.insert(key, **value);
    }
    return object;
}

bool ParvoxMessage::fromLead() const
{
    return direction == "to_ulmarin"_L1;
}

std::optional<QDateTime> ParvoxMessage::date() const
{
    return isoDate(created_at);
}

namespace {

// Reads exactly count ASCII digits at pos; false on anything else.
inline bool digits(const QChar* s, qsizetype pos, int count, int& value)
{
    // Built up in a local, so value stays untouched on failure. The caller must have checked that
    // the text is long enough.
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    value = v;
    return true;
}

constexpr bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be 1 to 12, since it indexes the table. February gives 29 for 2024 and
// 2000, but 28 for 1900.
constexpr int daysInMonth(int year, int month)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr qint64 daysFromCivil(int y, int m, int d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and
    // 584388 + 135080 - 719468 is 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

// Parsed by hand: Qt's own ISO parsing accepts far more than the one form the server writes,
// and this runs once per message row.
std::optional<QDateTime> ParvoxMessage::isoDate(const QString& text)
{
    // yyyy-mm-ddThh:mm:ss.f then Z or ±hh:mm: at least 21 characters.
    const qsizetype n = text.size();
    // Also keeps the fixed-position reads below, up to index 19, inside the text.
    if (n < 21)
        return std::nullopt;
    const QChar* s = text.constData();
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || s[4] != u'-' || !digits(s, 5, 2, month) || s[7] != u'-'
        || !digits(s, 8, 2, day) || s[10] != u'T' || !digits(s, 11, 2, hour) || s[13] != u':'
        || !digits(s, 14, 2, minute) || s[16] != u':' || !digits(s, 17, 2, second) || s[19] != u'.')
        return std::nullopt;
    // The month is tested before daysInMonth() uses it as an index. A leap second written as 60 is
    // refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;

    qsizetype pos = 20;
    int millis = 0;
    int fractionDigits = 0;
    while (pos < n) {
        const char16_t c = s[pos].unicode();
        if (c < u'0' || c > u'9')
            break;
        // Digits past the third are consumed but dropped, not rounded: .1239 gives 123.
        if (fractionDigits < 3)
            millis = millis * 10 + (c - u'0');
        ++fractionDigits;
        ++pos;
    }
    // The fraction needs at least one digit, and a zone character must follow because s[pos] is
    // read next.
    if (fractionDigits == 0 || pos >= n)
        return std::nullopt;
    // Scales a short fraction up to milliseconds: .5 goes from 5 to 50 to 500.
    for (int i = fractionDigits; i < 3; ++i)
        millis *= 10;

    int offsetMinutes = 0;
    const char16_t zone = s[pos].unicode();
    if (zone == u'Z') {
        if (pos + 1 != n)
            return std::nullopt;
    } else if (zone == u'+' || zone == u'-') {
        int offsetHours, offsetMins;
        // The sign and hh:mm take six characters and must end the text.
        if (pos + 6 != n || !digits(s, pos + 1, 2, offsetHours) || s[pos + 3] != u':'
            || !digits(s, pos + 4, 2, offsetMins) || offsetHours > 23 || offsetMins > 59)
            return std::nullopt;
        offsetMinutes = (offsetHours * 60 + offsetMins) * (zone == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    // The offset is subtracted because local time runs ahead of UTC by that much: 12:00 at +02:00
    // has an offset of 120 and becomes 10:00 UTC.
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second
        - qint64(offsetMinutes) * 60;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + millis, Qt::UTC);
}

} // namespace ParvoxKit
