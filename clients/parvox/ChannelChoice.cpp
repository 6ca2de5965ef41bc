/*
 * Resolves what the user typed to one channel in two passes, ids first and names second, so an id
 * wins even when another channel bears it as its name.
 */
#include "ChannelChoice.h"

#include "TerminalText.h"

#include "ParvoxKit/Core/ParvoxError.h"

#include <QStringList>

namespace ParvoxCli {

using ParvoxKit::ParvoxChannel;

std::optional<ParvoxChannel> chooseChannel(const QList<ParvoxChannel>& channels, const QString& wanted)
{
    for (const ParvoxChannel& channel : channels)
        if (channel.id == wanted)
            return channel;
    // Every match is gathered rather than the first taken: with two channels named "Dev" and
    // "dev", "DEV" matches both, and the error lists their ids so the user can pick one.
    QList<ParvoxChannel> named;
    for (const ParvoxChannel& channel : channels)
        if (channel.name.compare(wanted, Qt::CaseInsensitive) == 0)
            named += channel;
    if (named.size() > 1) {
        QStringList ids;
        for (const ParvoxChannel& channel : named)
            ids += shown(channel.id);
        throw ParvoxKit::ParvoxError(QStringLiteral("Plusieurs canaux s’appellent « %1 » : choisissez-le par son id (%2).")
                                         .arg(shown(wanted), ids.join(QStringLiteral(", "))));
    }
    return named.isEmpty() ? std::nullopt : std::optional(named.first());
}

} // namespace ParvoxCli
