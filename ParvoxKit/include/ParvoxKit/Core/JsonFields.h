#pragma once
// The one set of rules by which the kit and the app read a record's keys: a required key must be
// there with its JSON type, an optional one may be missing or null; else DecodingError is thrown.
// Kept apart: each side's wording, which its users already read, and the source: the app pulls from
// the text (JsonReader) for speed, the kit reads QJsonObject, whose parse refuses invalid UTF-8.

#include "ParvoxKit/Core/parvoxkitcore_export.h"
#include "ParvoxKit/Core/DecodingError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <optional>

namespace ParvoxKit {

// What a JSON value is; missing stands for a key the object does not have.
enum class JsonKind { missing, null, boolean, number, string, array, object };

// How one side words an unreadable answer. The rules never change with the wording.
struct PARVOXKITCORE_EXPORT JsonWording {
    QString (*syntax)(const QString& reason, qsizetype offset); // offset in bytes
    QString (*missingKey)(QLatin1String key);
    QString (*wrongKind)(QLatin1String key, JsonKind expected);

    static const JsonWording kit; // "Réponse illisible : …"
};

namespace JsonFields {

[[noreturn]] PARVOXKITCORE_EXPORT void throwMissing(QLatin1String key, const JsonWording& wording);
[[noreturn]] PARVOXKITCORE_EXPORT void throwWrongKind(QLatin1String key, JsonKind expected, const JsonWording& wording);

// The rule for a required key: there, and of the expected kind.
inline void require(JsonKind found, JsonKind expected, QLatin1String key, const JsonWording& wording)
{
    if (found == expected) [[likely]]
        return;
    if (found == JsonKind::missing)
        throwMissing(key, wording);
    throwWrongKind(key, expected, wording);
}

// The rule for an optional key: missing and null both read as absent (false); a value of another
// kind is an error, not an absence.
inline bool present(JsonKind found, JsonKind expected, QLatin1String key, const JsonWording& wording)
{
    if (found == JsonKind::missing || found == JsonKind::null)
        return false;
    require(found, expected, key, wording);
    return true;
}

PARVOXKITCORE_EXPORT JsonKind kindOf(const QJsonValue& value);

PARVOXKITCORE_EXPORT QString requiredString(const QJsonObject& object, QLatin1String key,
                                            const JsonWording& wording = JsonWording::kit);
PARVOXKITCORE_EXPORT bool requiredBool(const QJsonObject& object, QLatin1String key,
                                       const JsonWording& wording = JsonWording::kit);
PARVOXKITCORE_EXPORT QJsonObject requiredObject(const QJsonObject& object, QLatin1String key,
                                                const JsonWording& wording = JsonWording::kit);
PARVOXKITCORE_EXPORT QJsonArray requiredArray(const QJsonObject& object, QLatin1String key,
                                              const JsonWording& wording = JsonWording::kit);
PARVOXKITCORE_EXPORT std::optional<QString> optionalString(const QJsonObject& object, QLatin1String key,
                                                           const JsonWording& wording = JsonWording::kit);
PARVOXKITCORE_EXPORT std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1String key,
                                                               const JsonWording& wording = JsonWording::kit);
PARVOXKITCORE_EXPORT std::optional<bool> optionalBool(const QJsonObject& object, QLatin1String key,
                                                      const JsonWording& wording = JsonWording::kit);

// The kit's answers and stored records, through QJsonDocument.
PARVOXKITCORE_EXPORT QJsonDocument parseDocument(const QByteArray& bytes);
PARVOXKITCORE_EXPORT QJsonObject parseObject(const QByteArray& bytes);
PARVOXKITCORE_EXPORT QJsonObject elementObject(const QJsonValue& value); // an array element that must be an object

// For a reader of the text: a required key the whole object was read without.
inline void requireFound(bool found, QLatin1String key, const JsonWording& wording)
{
    if (!found) [[unlikely]]
        throwMissing(key, wording);
}

} // namespace JsonFields

} // namespace ParvoxKit
