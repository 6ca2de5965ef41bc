/*
 * Turns the JSON answers of the server into records, with every decoding error worded in French.
 * List answers go through decodeEnvelope, which calls one record reader per array element; a
 * pairing is read as the whole body. These paths pull values from a JsonReader in text order, so
 * each value must be read or skipped before the next key. The fromJson functions build the same
 * records from a parsed QJsonObject and share the wording.
 */
#include "Records.h"

#include "JsonReader.h"

#include <QJsonDocument>
#include <array>

namespace ParvoxLead {

using namespace Qt::StringLiterals;
using ParvoxKit::DecodingError;
using ParvoxKit::JsonKind;
namespace Fields = ParvoxKit::JsonFields;

namespace {

QString unreadable(const QString& what)
{
    return u"Réponse du serveur illisible : %1."_s.arg(what);
}

QString kindName(JsonKind kind)
{
    switch (kind) {
    case JsonKind::string: return u"un texte"_s;
    case JsonKind::boolean: return u"un booléen"_s;
    case JsonKind::array: return u"une liste"_s;
    case JsonKind::object: return u"un objet"_s;
    case JsonKind::number: return u"un nombre"_s;
    // No noun of their own: both end in the general "une valeur" below.
    case JsonKind::null:
    case JsonKind::missing: break;
    }
    return u"une valeur"_s;
}

// The words the app has always shown for an unreadable answer of its server.
constinit const ParvoxKit::JsonWording wording{
    [](const QString& reason, qsizetype offset) {
        return u"Réponse du serveur illisible : %1 (octet %2)."_s.arg(reason).arg(offset);
    },
    [](QLatin1String key) { return unreadable(u"clé « %1 » manquante"_s.arg(key)); },
    [](QLatin1String key, JsonKind expected) {
        return unreadable(u"« %1 » n’est pas %2"_s.arg(key, kindName(expected)));
    },
};

// what names the value for the message: "un appareil", "la réponse".
void expectObject(JsonReader& r, const QString& what)
{
    // Peeking leaves the value in place, so the caller's readObject still starts at the opening of
    // the object.
    if (r.peek() != JsonKind::object)
        throw DecodingError(unreadable(u"%1 n’est pas un objet"_s.arg(what)));
}

// A record's required texts, each read into its field as the reader meets its key; the first one
// still missing, in the order given, is the decoding error.
template <std::size_t N>
class RequiredTexts {
public:
    // Points into the caller's record, which must therefore outlive the RequiredTexts and stay
    // where it is while keys are read.
    struct Field {
        QLatin1String key;
        QString* into;
    };

    explicit RequiredTexts(std::array<Field, N> fields)
        : m_fields(fields)
    {
    }

    // False when key is none of them: the caller reads it.
    bool read(JsonReader& r, QByteArrayView key)
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (key == QByteArrayView(m_fields[i].key.data(), m_fields[i].key.size())) {
                *m_fields[i].into = r.requiredString(m_fields[i].key);
                m_found[i] = true;
                return true;
            }
        }
        return false;
    }

    // To be called once the whole object has been read, since keys may come in any order. If a
    // device lacks both "name" and "platform", the error names "name", which stands first in the
    // list.
    void check() const
    {
        for (std::size_t i = 0; i < N; ++i)
            Fields::requireFound(m_found[i], m_fields[i].key, wording);
    }

private:
    std::array<Field, N> m_fields;
    // Value-initialised to false, so a key that never appears counts as missing.
    std::array<bool, N> m_found{};
};

// Records read straight from the text, by the same rules as fromJson; other keys are skipped.
Device readDevice(JsonReader& r)
{
    expectObject(r, u"un appareil"_s);
    Device d;
    // The pointers refer to d, so d is declared first. The two optional dates stay out of this
    // list: their absence is no error and leaves them empty.
    RequiredTexts<4> need({{{"id"_L1, &d.id}, {"name"_L1, &d.name}, {"platform"_L1, &d.platform}, {"created_at"_L1, &d.created_at}}});
    r.readObject([&](QByteArrayView key) {
        if (need.read(r, key)) return;
        else if (key == "last_seen_at") d.last_seen_at = r.optionalString("last_seen_at"_L1);
        else if (key == "revoked_at") d.revoked_at = r.optionalString("revoked_at"_L1);
        else r.skipValue();
    });
    need.check();
    return d;
}

Channel readChannel(JsonReader& r)
{
    expectObject(r, u"un canal"_s);
    Channel c;
    RequiredTexts<2> need({{{"name"_L1, &c.name}, {"target"_L1, &c.target}}});
    r.readObject([&](QByteArrayView key) {
        if (need.read(r, key)) return;
        else if (key == "id") c.id = r.optionalString("id"_L1);
        else r.skipValue();
    });
    need.check();
    return c;
}

Bot readBot(JsonReader& r)
{
    expectObject(r, u"un bot"_s);
    Bot b;
    RequiredTexts<2> need({{{"name"_L1, &b.name}, {"specialty"_L1, &b.specialty}}});
    // b.paused is false by default, so it cannot tell {"paused": false} from an absent key; this
    // separate flag can.
    bool paused = false;
    r.readObject([&](QByteArrayView key) {
        if (need.read(r, key)) return;
        else if (key == "paused") { b.paused = r.requiredBool("paused"_L1); paused = true; }
        else r.skipValue();
    });
    need.check();
    Fields::requireFound(paused, "paused"_L1, wording);
    return b;
}

Pairing readPairing(JsonReader& r)
{
    // Named as the answer itself, because a pairing is the whole body rather than an element of a
    // list.
    expectObject(r, u"la réponse"_s);
    Pairing p;
    RequiredTexts<2> need({{{"code"_L1, &p.code}, {"expires"_L1, &p.expires}}});
    r.readObject([&](QByteArrayView key) {
        if (need.read(r, key)) return;
        else if (key == "url") p.url = r.optionalString("url"_L1);
        else r.skipValue();
    });
    need.check();
    return p;
}

// Reads an object whose value under key is an array of records, and gives each element to
// readRecord. A single bad record throws out of the whole call, so the caller never gets a partial
// list. An empty array is valid and gives an empty list, whereas an absent key is an error.
template <typename T>
QList<T> decodeEnvelope(const QByteArray& body, QLatin1String key, T (*readRecord)(JsonReader&))
{
    JsonReader r(body, wording);
    expectObject(r, u"la réponse"_s);
    QList<T> out;
    bool found = false;
    r.readObject([&](QByteArrayView name) {
        if (name != QByteArrayView(key.data(), key.size())) {
            r.skipValue();
            return;
        }
        Fields::require(r.peek(), JsonKind::array, key, wording);
        found = true;
        // A repeated key starts the list afresh: with "bots" given first with two records and then
        // with one, the result holds one.
        out.clear();
        r.readArray([&] { out.append(readRecord(r)); });
    });
    // Comes before the check for the key, so text left after the object is reported first.
    r.expectEnd();
    Fields::requireFound(found, key, wording);
    return out;
}

} // namespace

Device Device::fromJson(const QJsonObject& json)
{
    using namespace Fields;
    // Aggregate initialisation: the values must follow the order in which the struct declares its
    // members. Several are of the same type, so a swap would compile unnoticed.
    return Device{requiredString(json, "id"_L1, wording), requiredString(json, "name"_L1, wording),
                  requiredString(json, "platform"_L1, wording), requiredString(json, "created_at"_L1, wording),
                  optionalString(json, "last_seen_at"_L1, wording), optionalString(json, "revoked_at"_L1, wording)};
}

Channel Channel::fromJson(const QJsonObject& json)
{
    using namespace Fields;
    // The optional id comes first here because the struct declares it first.
    return Channel{optionalString(json, "id"_L1, wording), requiredString(json, "name"_L1, wording),
                   requiredString(json, "target"_L1, wording)};
}

QJsonObject Channel::toJson() const
{
    QJsonObject json{{QStringLiteral("name"), name}, {QStringLiteral("target"), target}};
    if (id)
        json.insert(QStringLiteral("id"), *id);
    return json;
}

Bot Bot::fromJson(const QJsonObject& json)
{
    using namespace Fields;
    return Bot{requiredString(json, "name"_L1, wording), requiredString(json, "specialty"_L1, wording),
               requiredBool(json, "paused"_L1, wording)};
}

Pairing Pairing::fromJson(const QJsonObject& json)
{
    using namespace Fields;
    return Pairing{requiredString(json, "code"_L1, wording), optionalString(json, "url"_L1, wording),
                   requiredString(json, "expires"_L1, wording)};
}

QList<Device> decodeDevices(const QByteArray& body) { return decodeEnvelope<Device>(body, "devices"_L1, readDevice); }
QList<Channel> decodeChannels(const QByteArray& body) { return decodeEnvelope<Channel>(body, "channels"_L1, readChannel); }
QList<Bot> decodeBots(const QByteArray& body) { return decodeEnvelope<Bot>(body, "bots"_L1, readBot); }

std::optional<Pairing> decodePairing(const QByteArray& body)
{
    JsonReader r(body, wording);
    if (r.peek() == JsonKind::null) {
        // The null has to be consumed before expectEnd, which would otherwise find it still
        // unread.
        r.readNull();
        r.expectEnd();
        return std::nullopt;
    }
    Pairing pairing = readPairing(r);
    r.expectEnd();
    return pairing;
}

// Never reports a decoding error itself: a body that is not JSON gives a null document, which
// fails the isObject test and ends in nullopt like any other unexpected shape. An empty message
// text is still returned as a value, so callers must tell it apart from nullopt.
std::optional<QString> decodeErrorMessage(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue error = doc.object().value(QStringLiteral("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

} // namespace ParvoxLead
