#pragma once
// The phone's client of the Mac server's device API: pairing, push tokens and registration,
// mute, presence, channels and messages. A small value holding the server and the device token;
// each call is one HTTP+JSON exchange with no cache and no retry.
//
// Failures: ParvoxError with a French message when the server cannot be reached or refuses the
// call; DecodingError, passed on unchanged, when a 2xx answer does not hold the expected record.
// Each call ends within 30 s in total, follows redirects only within the server's origin and
// refuses answers over 16 MiB (see HttpLimits, HttpExchange), all as transport failures.
// Calls may come from any thread that runs an event loop; each thread has its own network
// manager. Awaiting from plain code: see the kit's README (QCoro::waitFor and exceptions).

#include "ParvoxKit/Core/parvoxkitcore_export.h"
#include "ParvoxKit/Core/ParvoxChannel.h"
#include "ParvoxKit/Core/ParvoxMessage.h"
#include "ParvoxKit/Core/PushRelay.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace ParvoxKit {

class PARVOXKITCORE_EXPORT ParvoxAPI {
public:
    struct Paired {
        struct Push {
            QString url; // the push relay's base URL
            QString key; // opens relayed payloads

            static Push fromJson(const QJsonObject& object);
            QJsonObject toJson() const;
            friend bool operator==(const Push&, const Push&) = default;
        };

        QString deviceId;
        QString token;
        std::optional<QString> agentName;
        std::optional<QString> macName;
        std::optional<Push> push;

        static Paired fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
        friend bool operator==(const Paired&, const Paired&) = default;
    };

    struct MuteState {
        bool muted = false;
        std::optional<QString> mutedUntil; // a timestamp in the kit's format
        std::optional<QString> agentName;

        // mutedUntil as a date; none when absent or unreadable.
        std::optional<QDateTime> until() const;

        static MuteState fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
        friend bool operator==(const MuteState&, const MuteState&) = default;
    };

    // Without a server, requests go to a host under ".invalid" that never resolves, so every
    // call fails as unreachable.
    explicit ParvoxAPI(std::optional<QUrl> server = std::nullopt, std::optional<QString> token = std::nullopt);

    QUrl server;
    std::optional<QString> token; // sent as a bearer token on every request when present

    QCoro::Task<Paired> pair(std::optional<QString> code, std::optional<QString> secret, QString name,
                             QString platform) const;
    QCoro::Task<> setPushTokens(std::optional<QString> ptt, std::optional<QString> alert) const;
    QCoro::Task<> setPushRegistration(PushRelay::Registration registration) const;
    QCoro::Task<MuteState> setMuted(bool muted, std::optional<int> minutes) const;
    QCoro::Task<MuteState> me() const;
    QCoro::Task<> seen() const;
    QCoro::Task<QList<ParvoxChannel>> channels() const;
    QCoro::Task<QList<ParvoxMessage>> messages() const;
    QCoro::Task<ParvoxMessage> sendMessage(std::optional<QString> text, std::optional<QByteArray> audio,
                                           std::optional<QString> channelId) const;
    QCoro::Task<ParvoxMessage> message(QString id) const;
    // Runs a failed turn of this device's again; answers the message, queued once more.
    QCoro::Task<ParvoxMessage> retry(QString id) const;

    friend bool operator==(const ParvoxAPI&, const ParvoxAPI&) = default;
};

} // namespace ParvoxKit
