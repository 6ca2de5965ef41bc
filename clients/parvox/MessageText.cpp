/*
 * Lays a message out as lines of terminal text: a heading, the indented body, then its state if
 * there is one to tell. Text that comes from the message or the channel list goes through shown()
 * before it is joined with the fixed words.
 */
#include "MessageText.h"

#include "TerminalText.h"

#include "ParvoxKit/Core/Channels.h"

#include <QSettings>
#include <QStringList>

namespace ParvoxCli {

using ParvoxKit::ParvoxMessage;

QString messageAuthor(const ParvoxMessage& message)
{
    // The name is looked up in the stored channels at each call, so those have to be fetched
    // before printing.
    return message.fromLead() ? shown(ParvoxKit::Channels::name(QSettings(), message.channel_id)) : QStringLiteral("Moi");
}

QString messageTime(const ParvoxMessage& message)
{
    const std::optional<QDateTime> date = message.date();
    return date ? date->toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

QString stateLine(const ParvoxMessage& message)
{
    const QString& status = message.status;
    // Failure is tested before the author because it is the one state also shown for the agent's
    // messages; the retry hint is for the user's own.
    if (status == QLatin1String("failed")) {
        // An agent's failure row carries its reason as its text already.
        const bool reasonShown = !message.error || (message.fromLead() && *message.error == message.text);
        QString line = reasonShown ? QStringLiteral("Échec") : QStringLiteral("Échec : %1").arg(shown(*message.error));
        if (!message.fromLead())
            line += QStringLiteral(" (« parvox retry %1 » pour réessayer)").arg(shown(message.id));
        return line;
    }
    if (message.fromLead())
        return {};
    if (status == QLatin1String("queued"))
        return message.waiting_for ? QStringLiteral("En attente : %1 injoignable").arg(shown(*message.waiting_for))
                                   : QStringLiteral("En file d’attente");
    if (status == QLatin1String("transcribing"))
        return message.progress ? QStringLiteral("Transcription : %1").arg(shown(*message.progress))
                                : QStringLiteral("Transcription en cours…");
    if (status == QLatin1String("delivered"))
        return QStringLiteral("Remis");
    return {};
}

QString messageText(const ParvoxMessage& message)
{
    QStringList head{messageAuthor(message)};
    if (const QString time = messageTime(message); !time.isEmpty())
        head += time;
    if (message.audio)
        head += QStringLiteral("note vocale");
    QStringList lines{head.join(QStringLiteral(" · "))};
    // Only a voice note with no text yet gets the placeholder; an empty message without audio
    // gives one indented blank line.
    if (message.audio && message.text.isEmpty()) {
        lines += QStringLiteral("  (pas encore de transcription)");
    } else {
        // Split before shown() is applied, so the message's own line breaks stay and every line
        // gets the indent.
        for (const QString& line : message.text.split(u'\n'))
            lines += QStringLiteral("  ") + shown(line);
    }
    if (const QString state = stateLine(message); !state.isEmpty())
        lines += QStringLiteral("  ") + state;
    return lines.join(u'\n');
}

} // namespace ParvoxCli
