/*
 * Keeps a JSON list of channels and one selected id in the caller's QSettings, and answers which
 * channel is current, what a channel is called and which one stands a given number of steps away.
 * Nothing is cached here: each query goes through list, which parses the stored blob again.
 * Changes go through save and select; select also hands the channel's name to Pairing, whose
 * agentName is the fallback when an id matches no channel.
 */
#include "ParvoxKit/Core/Channels.h"

#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Core/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

namespace ParvoxKit::Channels {

namespace {

std::optional<ParvoxChannel> findById(const QList<ParvoxChannel>& channels, const QString& id)
{
    for (const ParvoxChannel& channel : channels) {
        if (channel.id == id)
            return channel;
    }
    return std::nullopt;
}

// A missing or unknown id counts as position 0, so the result is a valid index only when the list
// is not empty.
qsizetype indexOf(const QList<ParvoxChannel>& channels, const std::optional<QString>& id)
{
    if (id) {
        for (qsizetype i = 0; i < channels.size(); ++i) {
            if (channels[i].id == *id)
                return i;
        }
    }
    return 0;
}

} // namespace

QList<ParvoxChannel> list(const QSettings& settings)
{
    const QVariant stored = settings.value(listKey);
    if (!stored.isValid())
        return {};
    QList<ParvoxChannel> channels;
    try {
        const QJsonDocument document = JsonFields::parseDocument(stored.toByteArray());
        if (!document.isArray())
            return {};
        const QJsonArray array = document.array();
        channels.reserve(array.size());
        // One element that fails to decode discards the whole list, not just itself.
        for (const QJsonValue& element : array)
            channels.append(ParvoxChannel::fromJson(JsonFields::elementObject(element)));
    } catch (const DecodingError&) {
        // An unreadable list reads as none; the blob is left for whoever wrote it.
        return {};
    }
    return channels;
}

void save(QSettings& settings, const QList<ParvoxChannel>& channels)
{
    // An empty list is ignored, so the channels already stored stay.
    if (channels.isEmpty())
        return;
    QJsonArray array;
    for (const ParvoxChannel& channel : channels)
        array.append(channel.toJson());
    settings.setValue(listKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
    // Must follow the write above: current then reads the new list, keeps the selected id if it is
    // still there or else takes the first channel, and select stores that id and passes on its
    // name, which may have changed.
    if (const auto selected = current(settings))
        select(settings, selected->id);
}

std::optional<ParvoxChannel> current(const QSettings& settings)
{
    const QList<ParvoxChannel> channels = list(settings);
    const QVariant stored = settings.value(selectedKey);
    if (stored.isValid()) {
        if (auto match = findById(channels, stored.toString()))
            return match;
    }
    if (channels.isEmpty())
        return std::nullopt;
    return channels.first();
}

void select(QSettings& settings, const QString& id)
{
    const auto channel = findById(list(settings), id);
    if (!channel)
        return;
    settings.setValue(selectedKey, channel->id);
    Pairing::save(settings, std::nullopt, channel->name, std::nullopt);
}

QString name(const QSettings& settings, std::optional<QString> id)
{
    if (id) {
        if (const auto channel = findById(list(settings), *id))
            return channel->name;
    }
    return Pairing::agentName(settings);
}

std::optional<ParvoxChannel> neighbor(const QSettings& settings, std::optional<QString> id, int step)
{
    const QList<ParvoxChannel> channels = list(settings);
    if (channels.isEmpty())
        return std::nullopt;
    const qint64 n = channels.size();
    const qint64 start = indexOf(channels, id);
    // The second modulo brings a negative sum back into range: with 3 channels, start 0 and step
    // -1, -1 becomes 2, the last one.
    return channels[qsizetype(((start + step) % n + n) % n)];
}

} // namespace ParvoxKit::Channels
