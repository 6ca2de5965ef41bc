/*
 * Header-only readers that turn parsed JSON into Qt types. The required readers share one lookup
 * and then test the type themselves; the optional ones look the key up directly and treat absence
 * as a result. Raw bytes enter through parseDocument() or parseObject(), and list items through
 * elementObject(). Nothing is coerced: the string "true" is not accepted as a bool.
 */
#pragma once
// Strict reads of JSON values for the kit's records: each required key must be there with its
// JSON type, an optional key may be missing or null; anything else throws DecodingError.

#include "ParvoxKit/DecodingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLatin1String>
#include <optional>

namespace ParvoxKit::JsonFields {

// Returns the error instead of throwing it, so that the throw stays visible at the call site and
// the compiler sees that the path ends there.
inline DecodingError missing(QLatin1String key)
{
    return DecodingError(QStringLiteral("Réponse illisible : la clé « %1 » manque.").arg(key));
}

inline DecodingError mistyped(QLatin1String key)
{
    return DecodingError(QStringLiteral("Réponse illisible : la clé « %1 » n’a pas le type attendu.").arg(key));
}

// Checks presence only. An explicit null passes and is then refused by the caller's type test, so
// {"a":null} is reported as mistyped, not missing.
inline QJsonValue required(const QJsonObject& object, QLatin1String key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw missing(key);
    return it.value();
}

inline QString requiredString(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        throw mistyped(key);
    return value.toString();
}

inline bool requiredBool(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = required(object, key);
    // toBool() would return false for any other type, which would look like a real answer.
    if (!value.isBool())
        throw mistyped(key);
    return value.toBool();
}

inline QJsonObject requiredObject(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = required(object, key);
    if (!value.isObject())
        throw mistyped(key);
    return value.toObject();
}

inline QJsonArray requiredArray(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = required(object, key);
    if (!value.isArray())
        throw mistyped(key);
    return value.toArray();
}

// Missing and null both read as absent; a value of another type is an error, not an absence.
inline std::optional<QString> optionalString(const QJsonObject& object, QLatin1String key)
{
    // value() gives Undefined for an absent key and does not insert it.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw mistyped(key);
    return value.toString();
}

inline std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        throw mistyped(key);
    return value.toObject();
}

inline QJsonDocument parseDocument(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A failed parse leaves a null document, so without this test bad syntax would surface later
    // as a missing object.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("Réponse illisible : ce n’est pas du JSON (%1).").arg(error.errorString()));
    return document;
}

inline QJsonObject parseObject(const QByteArray& bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    // Valid JSON can still have an array at the top, which object() would turn into an empty
    // object.
    if (!document.isObject())
        throw DecodingError(QStringLiteral("Réponse illisible : un objet JSON était attendu."));
    return document.object();
}

// An array element that must itself be an object.
inline QJsonObject elementObject(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodingError(QStringLiteral("Réponse illisible : un objet JSON était attendu dans la liste."));
    return value.toObject();
}

} // namespace ParvoxKit::JsonFields
