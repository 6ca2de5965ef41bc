/*
 * Reads an alert from a push payload: fromPayload() has wrongField() check the types first, then
 * fills the fields, leaving a missing title or body empty.
 */
#include "ParvoxKit/Core/PushAlert.h"

#include <QJsonValue>

namespace ParvoxKit {

namespace {

const char* const kFields[] = {"title", "body", "text", "messageId", "channelId"};

std::optional<QString> text(const QJsonObject& payload, const char* key)
{
    const QJsonValue value = payload.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

// An absent key passes, but one present with null is reported. The first offender in the order of
// kFields is returned.
std::optional<QString> PushAlert::wrongField(const QJsonObject& payload)
{
    for (const char* key : kFields) {
        const QJsonValue value = payload.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isString())
            return QString::fromLatin1(key);
    }
    return std::nullopt;
}

std::optional<PushAlert> PushAlert::fromPayload(const QJsonObject& payload)
{
    if (wrongField(payload))
        return std::nullopt;
    PushAlert alert;
    alert.title = text(payload, "title").value_or(QString());
    alert.body = text(payload, "body").value_or(QString());
    // Text stands in for an empty body as well as a missing one: {"body":"","text":"Hi"} gives Hi.
    if (alert.body.isEmpty())
        alert.body = text(payload, "text").value_or(QString());
    alert.messageId = text(payload, "messageId");
    alert.channelId = text(payload, "channelId");
    return alert;
}

} // namespace ParvoxKit
