#pragma once
// The one request routine of the local control API and the calls built on it. Every control call
// carries the app's bearer token; failures throw ControlError.

#include "Records.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkRequest;

namespace ParvoxLead {

// An error with domain "parvox": the HTTP status as code (0 when there was no HTTP answer) and
// the text to show as description.
class ControlError : public std::runtime_error {
public:
    ControlError(int code, const QString& description);
    QString domain = QStringLiteral("parvox");
    int code;
    QString description;
};

// The French text the user reads for any failure of the model's work: a ControlError's
// description, a decoding error's, else the exception's own words.
QString errorText(const std::exception& error);

class ControlClient {
public:
    static constexpr int requestTimeoutMs = 15000;
    static constexpr int healthTimeoutMs = 1000;
    // Past this an answer is a transport failure: a hostile listener cannot fill the app's memory.
    static constexpr qint64 maxAnswerBytes = 16 * 1024 * 1024;
    // One server-sent event; the server's are a few hundred bytes.
    static constexpr qint64 maxEventBytes = 64 * 1024;

    enum class EventsEnd { unsupported, ended };

    // Asked before each control call: a reason not to send the token there, or nullopt.
    using Guard = std::function<std::optional<QString>()>;

    // baseURL, token and guard are read at each call: the configuration can change under the client.
    ControlClient(QNetworkAccessManager& network, std::function<QString()> baseURL, std::function<QString()> token,
                  Guard guard = {});

    // method, path relative to baseURL (no leading slash), an optional JSON body. Returns the body
    // of a 2xx answer; throws ControlError for any other status, a failed transport, and (code 0,
    // nothing sent) when the guard refuses.
    QCoro::Task<QByteArray> request(QString method, QString path, std::optional<QJsonObject> body = std::nullopt);

    // up: status 200. importing: the server listens but brings in an earlier version's data
    // (503 with {"importing": true}). down: anything else.
    enum class Health { up, importing, down };
    // GET health with a 1-second time-out.
    QCoro::Task<Health> health();
    QCoro::Task<bool> isHealthy();

    QCoro::Task<QList<Device>> devices();
    QCoro::Task<QList<Channel>> channels();
    QCoro::Task<QList<Bot>> bots();
    QCoro::Task<std::optional<Pairing>> newPairingCode();
    QCoro::Task<> revoke(QString deviceId);
    QCoro::Task<QList<Channel>> saveChannels(QList<Channel> channels); // sent without ids

    // Reads internal/events until the stream ends or stopEvents(): onOpen once the server has
    // accepted it, onEvent(name, data) for each event. unsupported: the server has no such path
    // (or refused it). Never throws for the stream's own failures.
    QCoro::Task<EventsEnd> listen(std::function<void()> onOpen, std::function<void(QString, QJsonObject)> onEvent);
    void stopEvents();
    bool isListening() const { return m_events != nullptr; }

    // The whole of a control call, answer included, in milliseconds (tests shorten it).
    void setRequestTimeout(int ms) { m_requestTimeoutMs = ms; }

    // baseURL with path appended as one path component; what a path cannot hold is percent-encoded.
    static QUrl url(const QString& baseURL, const QString& path);

private:
    // The request for path with the token; throws ControlError when the guard refuses.
    QNetworkRequest prepare(const QString& path);

    QNetworkAccessManager& m_network;
    QPointer<QNetworkReply> m_events;
    int m_requestTimeoutMs = requestTimeoutMs;
    std::function<QString()> m_baseURL;
    std::function<QString()> m_token;
    Guard m_guard;
};

} // namespace ParvoxLead
