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

QList<ParvoxChannel> list()
{
    const QVariant stored = QSettings().value(listKey);
    if (!stored.isValid())
        return {};
    QList<ParvoxChannel> channels;
    try {
        const QJsonDocument document = JsonFields::parseDocument(stored.toByteArray());
        if (!document.isArray())
            return {};
        const QJsonArray array = document.array();
        channels.reserve(array.size());
        for (const QJsonValue& element : array)
            channels.append(ParvoxChannel::fromJson(JsonFields::elementObject(element)));
    } catch (const DecodingError&) {
        // An unreadable list reads as none; the blob is left for whoever wrote it.
        return {};
    }
    return channels;
}

void save(const QList<ParvoxChannel>& channels)
{
    if (channels.isEmpty())
        return;
    QJsonArray array;
    for (const ParvoxChannel& channel : channels)
        array.append(channel.toJson());
    QSettings().setValue(listKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (const auto selected = current())
        select(selected->id);
}

std::optional<ParvoxChannel> current()
{
    const QList<ParvoxChannel> channels = list();
    const QVariant stored = QSettings().value(selectedKey);
    if (stored.isValid()) {
        if (auto match = findById(channels, stored.toString()))
            return match;
    }
    if (channels.isEmpty())
        return std::nullopt;
    return channels.first();
}

void select(const QString& id)
{
    const auto channel = findById(list(), id);
    if (!channel)
        return;
    QSettings().setValue(selectedKey, channel->id);
    Pairing::save(std::nullopt, channel->name, std::nullopt);
}

QString name(std::optional<QString> id)
{
    if (id) {
        if (const auto channel = findById(list(), *id))
            return channel->name;
    }
    return Pairing::agentName();
}

std::optional<ParvoxChannel> neighbor(std::optional<QString> id, int step)
{
    const QList<ParvoxChannel> channels = list();
    if (channels.isEmpty())
        return std::nullopt;
    const qint64 n = channels.size();
    const qint64 start = indexOf(channels, id);
    return channels[qsizetype(((start + step) % n + n) % n)];
}

} // namespace ParvoxKit::Channels
