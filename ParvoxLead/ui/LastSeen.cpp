/*
 * Turns a device's last-seen timestamp into a short French phrase using ICU. lastSeenText handles
 * the missing date and parses the ISO text; relativeDescription finds the largest calendar unit
 * that differs and has ICU word it. The formatter and calendar are shared by the calls on a
 * thread.
 */
#include "ui/LastSeen.h"

#include "ParvoxKit/Core/ParvoxMessage.h"

#include <memory>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace ParvoxLead {

namespace {

// Built once per thread (in practice once, on the GUI thread): making an ICU formatter costs far
// more than formatting with it.
struct RelativeFormatting {
    std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    std::unique_ptr<icu::Calendar> calendar;

    // A part that ICU cannot create stays null, and relativeDescription then returns an empty
    // string.
    RelativeFormatting()
    {
        const icu::Locale french("fr_FR");
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::RelativeDateTimeFormatter>(french, nullptr, UDAT_STYLE_LONG,
                                                                  UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_SUCCESS(status))
            formatter = std::move(f);
        // ICU calls do nothing when handed a failed status, so without this reset a formatter
        // failure would also cost the calendar.
        status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(french, status));
        if (U_SUCCESS(status))
            calendar = std::move(c);
    }
};

RelativeFormatting& formatting()
{
    // The calendar is changed by every description, so threads must not share it.
    thread_local RelativeFormatting instance;
    return instance;
}

struct Step {
    UCalendarDateFields field;
    URelativeDateTimeUnit unit;
};

// Must run from largest to smallest, since the search stops at the first unit that differs: 90
// minutes gives 0 for years to days, then 1 hour.
constexpr Step steps[] = {
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},   {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
    {UCAL_DATE, UDAT_REL_UNIT_DAY},      {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
};

} // namespace

QString relativeDescription(const QDateTime& moment, const QDateTime& now)
{
    RelativeFormatting& f = formatting();
    if (!f.formatter || !f.calendar || !moment.isValid() || !now.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    f.calendar->setTime(UDate(moment.toMSecsSinceEpoch()), status);
    const UDate target = UDate(now.toMSecsSinceEpoch());
    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // fieldDifference walks the calendar from moment towards now, one unit after the other.
    for (const Step& step : steps) {
        // Counts whole units only and moves the calendar forward by them. From 23:00 to 01:00 the
        // next day is 0 days, then 2 hours.
        const int32_t difference = f.calendar->fieldDifference(target, step.field, status);
        if (U_FAILURE(status))
            return {};
        if (difference != 0) {
            amount = difference;
            unit = step.unit;
            break;
        }
    }
    // The difference runs from moment to now; the description is moment seen from now.
    icu::UnicodeString text;
    // A moment 25 hours ago gives a difference of 1 day and is formatted as -1, "hier"; a future
    // moment gets a positive amount. Equal moments stay at 0 seconds.
    f.formatter->format(double(-amount), unit, text, status);
    if (U_FAILURE(status))
        return {};
    // The ICU buffer need not end in a null, hence the explicit length; QString copies it before
    // text goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString lastSeenText(const Device& device, const QDateTime& now)
{
    if (!device.last_seen_at)
        return QStringLiteral("Jamais vu");
    const std::optional<QDateTime> seen = ParvoxKit::ParvoxMessage::isoDate(*device.last_seen_at);
    return QStringLiteral("Vu ") + (seen ? relativeDescription(*seen, now) : QString());
}

QString lastSeenText(const Device& device)
{
    // UTC is enough here, as the comparison uses milliseconds since the epoch.
    return lastSeenText(device, QDateTime::currentDateTimeUtc());
}

} // namespace ParvoxLead
