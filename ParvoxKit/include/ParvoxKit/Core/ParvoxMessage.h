#pragma once
// One message of the conversation, as the server's device API sends it; also home of the kit's
// one timestamp parser.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace ParvoxKit {

struct PARVOXKITCORE_EXPORT ParvoxMessage {
    QString id;
    QString direction;  // "to_ulmarin": written by the agent for the user; anything else: by the user
    QString text;
    QString status;     // "queued", "transcribing", "delivered", "failed", or what a newer server sends
    QString created_at; // kept as text, parsed on demand by date()
    std::optional<QString> channel_id;
    // Sent by newer servers only when they apply.
    bool audio = false;                 // the user's message carries a voice note
    std::optional<QString> error;       // a failed message's French reason
    std::optional<QString> waiting_for; // a queued message's bot, which cannot take it now
    std::optional<QString> progress;    // a French line on a transcription under way

    // Throws DecodingError when a required key is missing or not a string.
    static ParvoxMessage fromJson(const QJsonObject& object);
    // "channel_id" and the later keys only when present, never null.
    QJsonObject toJson() const;

    bool fromLead() const;
    std::optional<QDateTime> date() const;

    // Strict ISO-8601 internet date-time with required fractional seconds, for example
    // 2025-03-01T14:05:09.123Z or 2025-03-01T15:05:09.123+01:00; a UTC date, or none for any
    // other text. Precision is the millisecond; further digits are cut off.
    static std::optional<QDateTime> isoDate(const QString& text);

    friend bool operator==(const ParvoxMessage&, const ParvoxMessage&) = default;
};

} // namespace ParvoxKit
