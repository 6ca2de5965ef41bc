#pragma once
// The fields of an opened alert payload, each of its type: a payload that breaks them is
// refused whole rather than shown in part.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ParvoxKit {

struct PARVOXKITCORE_EXPORT PushAlert {
    QString title;
    QString body;
    std::optional<QString> messageId;
    std::optional<QString> channelId;

    // "title", "body" (or the older "text"), "messageId" and "channelId" are each absent or a
    // string; anything else gives nothing. Other keys are left to the caller.
    static std::optional<PushAlert> fromPayload(const QJsonObject& payload);
    // The name of the first field of the wrong type, for the reason a client gives.
    static std::optional<QString> wrongField(const QJsonObject& payload);
};

} // namespace ParvoxKit
