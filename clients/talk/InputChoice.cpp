/*
 * Merges Qt's inputs and the sound server's monitors into one list and stores the chosen id under
 * a single settings key. The prefix on a monitor's id tells the two kinds apart: monitorSource()
 * answers only for prefixed ids, while device() looks for an exact match among Qt's inputs and
 * otherwise returns the default.
 */
#include "InputChoice.h"

#include "PulseMonitors.h"

#include <QMediaDevices>
#include <QSettings>

namespace InputChoice {

namespace {
const QString key = QStringLiteral("audioInput");
} // namespace

QList<Input> available()
{
    QList<Input> inputs;
    const QAudioDevice fallback = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        inputs.append({device.id(), device.description(), device.id() == fallback.id()});
    for (const PulseMonitors::Source& source : PulseMonitors::list())
        inputs.append({QByteArray(monitorPrefix) + source.name, source.description, false});
    return inputs;
}

std::optional<QByteArray> chosen()
{
    const QVariant value = QSettings().value(key);
    if (!value.isValid() || value.toByteArray().isEmpty())
        return std::nullopt;
    return value.toByteArray();
}

void choose(std::optional<QByteArray> id)
{
    QSettings settings;
    // An empty id counts as no choice, and removing the key makes chosen() return nothing.
    if (id && !id->isEmpty())
        settings.setValue(key, *id);
    else
        settings.remove(key);
}

std::optional<QByteArray> monitorSource()
{
    const std::optional<QByteArray> id = chosen();
    if (!id || !id->startsWith(monitorPrefix))
        return std::nullopt;
    // sizeof counts the terminating null, hence the minus one: 14 characters are cut, and
    // "pulse-monitor:abc" gives "abc".
    return id->mid(qsizetype(sizeof(monitorPrefix) - 1));
}

QAudioDevice device()
{
    if (const std::optional<QByteArray> id = chosen()) {
        for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
            if (input.id() == *id)
                return input;
        }
    }
    return QMediaDevices::defaultAudioInput();
}

} // namespace InputChoice
