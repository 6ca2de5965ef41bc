#pragma once
// Records of the local control API, decoded by the kit's rules (ParvoxKit/Core/JsonFields.h): a
// missing required key or a value of the wrong JSON type throws ParvoxKit::DecodingError, which
// makes the whole answer unreadable.

#include "ParvoxKit/Core/DecodingError.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace ParvoxLead {

struct Device {
    QString id;
    QString name;
    QString platform;
    QString created_at;
    std::optional<QString> last_seen_at;
    std::optional<QString> revoked_at;

    static Device fromJson(const QJsonObject& json);
    bool operator==(const Device&) const = default;
};

struct Channel {
    std::optional<QString> id;
    QString name;
    QString target;

    static Channel fromJson(const QJsonObject& json);
    QJsonObject toJson() const; // "id" only when present
    bool operator==(const Channel&) const = default;
};

struct Bot {
    QString name;
    QString specialty;
    bool paused = false;

    static Bot fromJson(const QJsonObject& json);
    bool operator==(const Bot&) const = default;
};

struct Pairing {
    QString code;
    std::optional<QString> url;
    QString expires;

    static Pairing fromJson(const QJsonObject& json);
    bool operator==(const Pairing&) const = default;
};

// Envelope readers: {"devices": [...]}, {"channels": [...]}, {"bots": [...]}.
QList<Device> decodeDevices(const QByteArray& body);
QList<Channel> decodeChannels(const QByteArray& body);
QList<Bot> decodeBots(const QByteArray& body);
// The pairing answer: a Pairing object, or JSON null (no pairing).
std::optional<Pairing> decodePairing(const QByteArray& body);
// {"error": {"message": text}}; nullopt when the body is not that.
std::optional<QString> decodeErrorMessage(const QByteArray& body);

} // namespace ParvoxLead

Q_DECLARE_METATYPE(ParvoxLead::Device)
Q_DECLARE_METATYPE(ParvoxLead::Channel)
Q_DECLARE_METATYPE(ParvoxLead::Bot)
Q_DECLARE_METATYPE(ParvoxLead::Pairing)
