// The kit's timestamp parser, ParvoxMessage::isoDate: on arbitrary text (as UTF-8 and as raw
// UTF-16), and on well-formed timestamps built from the input, checked against Qt's own
// calendar arithmetic.

#include "FuzzSupport.h"
#include "ParvoxKit/Core/ParvoxMessage.h"

#include <QDate>
#include <QTime>

#include <cstring>

using namespace ParvoxKit;

namespace {

// An accepted text must read back the same wall-clock time in its own offset.
void checkAccepted(const QString& text, const QDateTime& date)
{
    FUZZ_CHECK(date.isValid(), text);
    FUZZ_CHECK(date.timeSpec() == Qt::UTC, text);
    const int year = text.first(4).toInt();
    // Years 1 and 9999 are skipped too, because an offset can carry their UTC instant out of the
    // four-digit range.
    if (year < 2 || year > 9998) // Qt's calendar has no year 0: keep clear of it
        return;
    int offsetSeconds = 0;
    if (!text.endsWith(u'Z')) {
        const QString zone = text.last(6);
        // The zone is a sign, two digits, a colon and two digits: "-05:30" gives (5 * 60 + 30) *
        // 60 * -1 = -19800 seconds.
        offsetSeconds = (zone.mid(1, 2).toInt() * 60 + zone.mid(4, 2).toInt()) * 60 * (zone[0] == u'-' ? -1 : 1);
    }
    // The dot is at index 19, so the fraction starts at 20. For a text ending in ".5Z" this takes
    // "5Z", the loop cuts it to "5", and the padding below makes "500". Digits after the third are
    // dropped, not rounded.
    const QString fraction = text.mid(20, 3);
    QString millis = fraction;
    for (qsizetype i = 0; i < millis.size(); ++i) {
        if (!millis[i].isDigit()) {
            millis.truncate(i);
            break;
        }
    }
    millis = millis.leftJustified(3, u'0');
    // Moving the UTC result back to the text's own offset lets it be compared with the text's
    // first 19 characters as they stand.
    const QString wall = date.toOffsetFromUtc(offsetSeconds).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    FUZZ_CHECK(wall == text.first(19) + u'.' + millis, text + QStringLiteral(" read as ") + wall);
}

void parseAnyText(const QString& text)
{
    // Refusing arbitrary text is a valid answer; only what the parser accepts is checked.
    if (const auto date = ParvoxMessage::isoDate(text))
        checkAccepted(text, *date);
}

// A valid timestamp made from the input bytes must parse to exactly the instant Qt computes.
void parseBuilt(const uint8_t* data, size_t size)
{
    // Bytes 0 to 10 fill the fixed fields and byte 11 gives the first fraction digit, so twelve is
    // the least that works.
    if (size < 12)
        return;
    // Low byte first: bytes 1 and 2 give 1 + 2 * 256 = 513, hence year 514 below.
    const auto u16 = [&](size_t i) { return int(data[i]) | int(data[i + 1]) << 8; };
    const int year = 1 + u16(0) % 9999;
    const int month = 1 + data[2] % 12;
    // The month's real length bounds the day, leap years included: byte 30 in February 2024 gives
    // 1 + 30 % 29 = 2.
    const int day = 1 + data[3] % QDate(year, month, 1).daysInMonth();
    const int hour = data[4] % 24, minute = data[5] % 60, second = data[6] % 60;
    const int fractionDigits = 1 + data[7] % 9;
    const int zoneKind = data[8] % 3;
    const int offsetHours = data[9] % 24, offsetMinutes = data[10] % 60;
    QString fraction;
    // Digits past the end of the input are written as 0. With twelve bytes and byte 7 equal to 2,
    // three digits are made and the last two are 0.
    for (int i = 0; i < fractionDigits; ++i)
        fraction += QChar(u'0' + (i + 11 < int(size) ? data[i + 11] % 10 : 0));

    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(year, 4, 10, QChar(u'0'))
                       .arg(month, 2, 10, QChar(u'0'))
                       .arg(day, 2, 10, QChar(u'0'))
                       .arg(hour, 2, 10, QChar(u'0'))
                       .arg(minute, 2, 10, QChar(u'0'))
                       .arg(second, 2, 10, QChar(u'0'))
                       .arg(fraction);
    int offsetSeconds = 0;
    if (zoneKind == 0) {
        text += u'Z';
    } else {
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (zoneKind == 1 ? 1 : -1);
        text += QStringLiteral("%1%2:%3")
                    .arg(QChar(zoneKind == 1 ? u'+' : u'-'))
                    .arg(offsetHours, 2, 10, QChar(u'0'))
                    .arg(offsetMinutes, 2, 10, QChar(u'0'));
    }

    // Only the first three digits count, padded on the right: "5" is 500 ms and "123456" is 123
    // ms.
    const QTime time(hour, minute, second, fraction.first(std::min<qsizetype>(3, fraction.size())).leftJustified(3, u'0').toInt());
    // Qt does the carrying across days, months and years: 01:00 at +02:00 on 1 March is 23:00 UTC
    // on the last day of February.
    const QDateTime expected = QDateTime(QDate(year, month, day), time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
    const auto parsed = ParvoxMessage::isoDate(text);
    FUZZ_CHECK(parsed.has_value(), QStringLiteral("refused ") + text);
    FUZZ_CHECK(*parsed == expected && parsed->toMSecsSinceEpoch() == expected.toMSecsSinceEpoch(),
               text + QStringLiteral(" gave ") + parsed->toString(Qt::ISODateWithMs) + QStringLiteral(", expected ")
                   + expected.toString(Qt::ISODateWithMs));
    // The same text also goes through the check used for arbitrary input, which works from the
    // characters and not from the fields above.
    checkAccepted(text, *parsed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    parseAnyText(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    // An odd last byte is dropped, so five bytes make two code units. Copying raw units lets
    // unpaired surrogates through, which decoding from UTF-8 would have replaced, and memcpy does
    // not need the input to be aligned.
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size_t(utf16.size()) * sizeof(QChar));
    parseAnyText(utf16);
    parseBuilt(data, size);
    return 0;
}
