/*
 * Reads typed values out of JSON objects and throws DecodingError, in a wording the caller picks,
 * when one does not fit. The typed readers go through required() or optional(), which look the key
 * up, reduce the value to a JsonKind and have it checked against the expected kind before any
 * conversion. The parsing functions and elementObject() take no wording and use the kit's French
 * texts.
 */
#include "ParvoxKit/Core/JsonFields.h"

#include <QJsonParseError>

namespace ParvoxKit {

using namespace Qt::StringLiterals;

// constinit makes the compiler refuse run-time initialisation, so this wording is ready even for
// code that runs while other statics are being built. It leaves out the error offset and the
// expected kind, which other wordings receive and may use.
constinit const JsonWording JsonWording::kit{
    [](const QString& reason, qsizetype) { return u"Réponse illisible : ce n’est pas du JSON (%1)."_s.arg(reason); },
    [](QLatin1String key) { return u"Réponse illisible : la clé « %1 » manque."_s.arg(key); },
    [](QLatin1String key, JsonKind) {
        return u"Réponse illisible : la clé « %1 » n’a pas le type attendu."_s.arg(key);
    },
};

namespace JsonFields {

void throwMissing(QLatin1String key, const JsonWording& wording)
{
    throw DecodingError(wording.missingKey(key));
}

void throwWrongKind(QLatin1String key, JsonKind expected, const JsonWording& wording)
{
    throw DecodingError(wording.wrongKind(key, expected));
}

// Null and missing stay distinct here, so that the checks can tell an explicit null from an absent
// key. Integers and fractions are both number.
JsonKind kindOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return JsonKind::null;
    case QJsonValue::Bool: return JsonKind::boolean;
    case QJsonValue::Double: return JsonKind::number;
    case QJsonValue::String: return JsonKind::string;
    case QJsonValue::Array: return JsonKind::array;
    case QJsonValue::Object: return JsonKind::object;
    // QJsonObject::value() gives Undefined for an absent key, which is how a lookup ends up as
    // missing.
    case QJsonValue::Undefined: break;
    }
    return JsonKind::missing;
}

namespace {

// The kind is checked before the value is returned because Qt's toString(), toBool() and the like
// do not fail on another type: they quietly return a default.
QJsonValue required(const QJsonObject& object, QLatin1String key, JsonKind expected, const JsonWording& wording)
{
    QJsonValue value = object.value(key);
    require(kindOf(value), expected, key, wording);
    return value;
}

// An empty result means present() said no; otherwise the value is handed back still unconverted.
std::optional<QJsonValue> optional(const QJsonObject& object, QLatin1String key, JsonKind expected,
                                   const JsonWording& wording)
{
    QJsonValue value = object.value(key);
    if (!present(kindOf(value), expected, key, wording))
        return std::nullopt;
    return value;
}

} // namespace

QString requiredString(const QJsonObject& object, QLatin1String key, const JsonWording& wording)
{
    return required(object, key, JsonKind::string, wording).toString();
}

bool requiredBool(const QJsonObject& object, QLatin1String key, const JsonWording& wording)
{
    return required(object, key, JsonKind::boolean, wording).toBool();
}

QJsonObject requiredObject(const QJsonObject& object, QLatin1String key, const JsonWording& wording)
{
    return required(object, key, JsonKind::object, wording).toObject();
}

QJsonArray requiredArray(const QJsonObject& object, QLatin1String key, const JsonWording& wording)
{
    return required(object, key, JsonKind::array, wording).toArray();
}

std::optional<QString> optionalString(const QJsonObject& object, QLatin1String key, const JsonWording& wording)
{
    const std::optional<QJsonValue> value = optional(object, key, JsonKind::string, wording);
    // An empty string in the JSON is still a value: "" gives an engaged optional, not nullopt.
    return value ? std::optional(value->toString()) : std::nullopt;
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1String key, const JsonWording& wording)
{
    const std::optional<QJsonValue> value = optional(object, key, JsonKind::object, wording);
    return value ? std::optional(value->toObject()) : std::nullopt;
}

std::optional<bool> optionalBool(const QJsonObject& object, QLatin1String key, const JsonWording& wording)
{
    const std::optional<QJsonValue> value = optional(object, key, JsonKind::boolean, wording);
    return value ? std::optional(value->toBool()) : std::nullopt;
}

QJsonDocument parseDocument(const QByteArray& bytes)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // fromJson() reports failure only through error, so it must be checked before the document is
    // used.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(JsonWording::kit.syntax(error.errorString(), error.offset));
    return document;
}

QJsonObject parseObject(const QByteArray& bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    // A top-level array such as [1] parses without error and is refused only here.
    if (!document.isObject())
        throw DecodingError(u"Réponse illisible : un objet JSON était attendu."_s);
    return document.object();
}

QJsonObject elementObject(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodingError(u"Réponse illisible : un objet JSON était attendu dans la liste."_s);
    return value.toObject();
}

} // namespace JsonFields

} // namespace ParvoxKit
