#include "Records.h"

#include "JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ParvoxLead {

DecodeError::DecodeError(const QString& description)
    : std::runtime_error(description.toStdString())
    , description(description)
{
}

namespace {

[[noreturn]] void fail(const QString& what)
{
    throw DecodeError(QStringLiteral("Réponse du serveur illisible : %1.").arg(what));
}

QString requiredString(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined())
        fail(QStringLiteral("clé « %1 » manquante").arg(QLatin1String(key)));
    if (!v.isString())
        fail(QStringLiteral("« %1 » n’est pas un texte").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(QStringLiteral("« %1 » n’est pas un texte").arg(QLatin1String(key)));
    return v.toString();
}

bool requiredBool(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined())
        fail(QStringLiteral("clé « %1 » manquante").arg(QLatin1String(key)));
    if (!v.isBool())
        fail(QStringLiteral("« %1 » n’est pas un booléen").arg(QLatin1String(key)));
    return v.toBool();
}



// Records read straight from the text; the same rules as fromJson: required keys with their JSON
// type, optional ones absent or null, other keys skipped.
struct FieldReader {
    JsonReader& r;

    QString text(const char* key)
    {
        if (r.peek() != JsonReader::Kind::string)
            fail(QStringLiteral("« %1 » n’est pas un texte").arg(QLatin1String(key)));
        return r.readString();
    }
    std::optional<QString> optionalText(const char* key)
    {
        if (r.peek() == JsonReader::Kind::null) {
            r.readNull();
            return std::nullopt;
        }
        return text(key);
    }
    bool boolean(const char* key)
    {
        if (r.peek() != JsonReader::Kind::boolean)
            fail(QStringLiteral("« %1 » n’est pas un booléen").arg(QLatin1String(key)));
        return r.readBool();
    }
    void require(bool present, const char* key)
    {
        if (!present)
            fail(QStringLiteral("clé « %1 » manquante").arg(QLatin1String(key)));
    }
    void object(const char* what)
    {
        if (r.peek() != JsonReader::Kind::object)
            fail(QStringLiteral("%1 n’est pas un objet").arg(QLatin1String(what)));
    }
};

Device readDevice(JsonReader& r)
{
    FieldReader f{r};
    f.object("un appareil");
    Device d;
    bool id = false, name = false, platform = false, created = false;
    r.readObject([&](QByteArrayView key) {
        if (key == "id") { d.id = f.text("id"); id = true; }
        else if (key == "name") { d.name = f.text("name"); name = true; }
        else if (key == "platform") { d.platform = f.text("platform"); platform = true; }
        else if (key == "created_at") { d.created_at = f.text("created_at"); created = true; }
        else if (key == "last_seen_at") d.last_seen_at = f.optionalText("last_seen_at");
        else if (key == "revoked_at") d.revoked_at = f.optionalText("revoked_at");
        else r.skipValue();
    });
    f.require(id, "id");
    f.require(name, "name");
    f.require(platform, "platform");
    f.require(created, "created_at");
    return d;
}

Channel readChannel(JsonReader& r)
{
    FieldReader f{r};
    f.object("un canal");
    Channel c;
    bool name = false, target = false;
    r.readObject([&](QByteArrayView key) {
        if (key == "id") c.id = f.optionalText("id");
        else if (key == "name") { c.name = f.text("name"); name = true; }
        else if (key == "target") { c.target = f.text("target"); target = true; }
        else r.skipValue();
    });
    f.require(name, "name");
    f.require(target, "target");
    return c;
}

Bot readBot(JsonReader& r)
{
    FieldReader f{r};
    f.object("un bot");
    Bot b;
    bool name = false, specialty = false, paused = false;
    r.readObject([&](QByteArrayView key) {
        if (key == "name") { b.name = f.text("name"); name = true; }
        else if (key == "specialty") { b.specialty = f.text("specialty"); specialty = true; }
        else if (key == "paused") { b.paused = f.boolean("paused"); paused = true; }
        else r.skipValue();
    });
    f.require(name, "name");
    f.require(specialty, "specialty");
    f.require(paused, "paused");
    return b;
}

Pairing readPairing(JsonReader& r)
{
    FieldReader f{r};
    f.object("la réponse");
    Pairing p;
    bool code = false, expires = false;
    r.readObject([&](QByteArrayView key) {
        if (key == "code") { p.code = f.text("code"); code = true; }
        else if (key == "url") p.url = f.optionalText("url");
        else if (key == "expires") { p.expires = f.text("expires"); expires = true; }
        else r.skipValue();
    });
    f.require(code, "code");
    f.require(expires, "expires");
    return p;
}

template <typename T>
QList<T> decodeEnvelope(const QByteArray& body, const char* key, T (*readRecord)(JsonReader&))
{
    JsonReader r(body);
    FieldReader f{r};
    f.object("la réponse");
    QList<T> out;
    bool found = false;
    r.readObject([&](QByteArrayView name) {
        if (name != key) {
            r.skipValue();
            return;
        }
        if (r.peek() != JsonReader::Kind::array)
            fail(QStringLiteral("« %1 » n’est pas une liste").arg(QLatin1String(key)));
        found = true;
        out.clear();
        r.readArray([&] { out.append(readRecord(r)); });
    });
    r.expectEnd();
    f.require(found, key);
    return out;
}

} // namespace

Device Device::fromJson(const QJsonObject& json)
{
    return Device{requiredString(json, "id"), requiredString(json, "name"), requiredString(json, "platform"),
                  requiredString(json, "created_at"), optionalString(json, "last_seen_at"),
                  optionalString(json, "revoked_at")};
}

Channel Channel::fromJson(const QJsonObject& json)
{
    return Channel{optionalString(json, "id"), requiredString(json, "name"), requiredString(json, "target")};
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
    return Bot{requiredString(json, "name"), requiredString(json, "specialty"), requiredBool(json, "paused")};
}

Pairing Pairing::fromJson(const QJsonObject& json)
{
    return Pairing{requiredString(json, "code"), optionalString(json, "url"), requiredString(json, "expires")};
}

QList<Device> decodeDevices(const QByteArray& body) { return decodeEnvelope<Device>(body, "devices", readDevice); }
QList<Channel> decodeChannels(const QByteArray& body) { return decodeEnvelope<Channel>(body, "channels", readChannel); }
QList<Bot> decodeBots(const QByteArray& body) { return decodeEnvelope<Bot>(body, "bots", readBot); }

std::optional<Pairing> decodePairing(const QByteArray& body)
{
    JsonReader r(body);
    if (r.peek() == JsonReader::Kind::null) {
        r.readNull();
        r.expectEnd();
        return std::nullopt;
    }
    Pairing pairing = readPairing(r);
    r.expectEnd();
    return pairing;
}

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
