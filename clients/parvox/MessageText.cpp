#include "MessageText.h"

#include "TerminalText.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/Pairing.h"

#include <QStringList>

namespace ParvoxCli {

using ParvoxKit::ParvoxMessage;

QString messageAuthor(const ParvoxMessage& message)
{
    return message.fromLead() ? shown(ParvoxKit::Channels::name(message.channel_id)) : QStringLiteral("Moi");
}

QString messageTime(const ParvoxMessage& message)
{
    const std::optional<QDateTime> date = message.date();
    return date ? date->toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

QString waitingNotice(const ParvoxMessage& message)
{
    if (message.fromLead() || message.status != QLatin1String("queued"))
        return {};
    return QStringLiteral("En attente : %1 injoignable").arg(shown(ParvoxKit::Pairing::agentName()));
}

QString messageText(const ParvoxMessage& message)
{
    const QString time = messageTime(message);
    QStringList lines{time.isEmpty() ? messageAuthor(message) : messageAuthor(message) + QStringLiteral(" · ") + time};
    for (const QString& line : message.text.split(u'\n'))
        lines += QStringLiteral("  ") + shown(line);
    const QString notice = waitingNotice(message);
    if (!notice.isEmpty())
        lines += QStringLiteral("  ") + notice;
    return lines.join(u'\n');
}

} // namespace ParvoxCli
