/*
 * Derives what a row shows from the message alone, keeping no state, so the same message gives the
 * same result each time. The sender is looked at first, because a lead's message has a caption
 * only when it failed, while the user's has one for each known status.
 */
#include "MessageState.h"

using namespace ParvoxKit;

namespace MessageState {

std::optional<MessageRow::Caption> caption(const ParvoxMessage& message)
{
    const QString& status = message.status;
    if (message.fromLead()) {
        if (status == QLatin1String("failed"))
            return MessageRow::Caption{QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Réponse en échec"), true};
        return std::nullopt;
    }
    if (status == QLatin1String("queued")) {
        // A queued message that names what it waits for says so; the plain queue caption is for
        // the others.
        if (message.waiting_for)
            return MessageRow::Caption{QStringLiteral("clock"),
                                       QStringLiteral("En attente : %1 injoignable").arg(*message.waiting_for)};
        return MessageRow::Caption{QStringLiteral("clock"), QStringLiteral("En file d’attente")};
    }
    // Progress text from the message replaces the general wording when there is some.
    if (status == QLatin1String("transcribing"))
        return MessageRow::Caption{QStringLiteral("waveform"), message.progress.value_or(QStringLiteral("Transcription…"))};
    if (status == QLatin1String("delivered"))
        return MessageRow::Caption{QStringLiteral("checkmark"), QStringLiteral("Remis")};
    if (status == QLatin1String("failed"))
        return MessageRow::Caption{QStringLiteral("exclamationmark.triangle.fill"),
                                   QStringLiteral("Échec : %1").arg(message.error.value_or(QStringLiteral("le message n’a pas été traité."))),
                                   true};
    // A status not known here gives no caption rather than a wrong one.
    return std::nullopt;
}

bool retryable(const ParvoxMessage& message)
{
    return !message.fromLead() && message.status == QLatin1String("failed");
}

QString shownText(const ParvoxMessage& message)
{
    if (message.text.isEmpty() && message.audio)
        return QStringLiteral("Message vocal");
    return message.text;
}

QString retryTitle()
{
    return QStringLiteral("Réessayer");
}

} // namespace MessageState
