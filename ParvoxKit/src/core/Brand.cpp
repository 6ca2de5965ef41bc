/*
 * Reads the display name from a JSON object; a missing or non-string value gives the built-in
 * default.
 */
#include "ParvoxKit/Core/Brand.h"

#include <QJsonValue>

namespace ParvoxKit::Brand {

QString defaultName()
{
    return QStringLiteral("ParvoxLead");
}

QString name(const QJsonObject& info)
{
    const QJsonValue value = info.value(displayNameKey);
    return value.isString() ? value.toString() : defaultName();
}

} // namespace ParvoxKit::Brand
