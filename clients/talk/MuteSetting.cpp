/*
 * Keeps the mute in two settings, a flag and an optional end, which save() writes and active()
 * reads. The end is stored as UTC text with milliseconds.
 */
#include "MuteSetting.h"

#include "ParvoxKit/Core/ParvoxMessage.h"

#include <QSettings>

namespace MuteSetting {

namespace {
const QString mutedKey = QStringLiteral("muted");
const QString untilKey = QStringLiteral("mutedUntil");
} // namespace

void save(bool muted, std::optional<QDateTime> until)
{
    QSettings settings;
    settings.setValue(mutedKey, muted);
    // An end left from an earlier timed mute would cut short a mute saved without one, so it is
    // removed.
    if (muted && until)
        settings.setValue(untilKey, until->toUTC().toString(Qt::ISODateWithMs));
    else
        settings.remove(untilKey);
}

bool active(QDateTime now)
{
    const QSettings settings;
    if (!settings.value(mutedKey, false).toBool())
        return false;
    const QVariant until = settings.value(untilKey);
    if (!until.isValid())
        return true;
    const std::optional<QDateTime> end = ParvoxKit::ParvoxMessage::isoDate(until.toString());
    // An end that does not read leaves the alerts on: better heard than lost.
    return end && *end > now;
}

} // namespace MuteSetting
