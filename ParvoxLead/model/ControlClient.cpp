#include "ControlClient.h"

#include "ParvoxKit/UrlPath.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace ParvoxLead {

ControlError::ControlError(int code, const QString& description)
    : std::runtime_error(description.toStdString())
    , code(code)
    , description(description)
{
}

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

QString transportDescription(const QNetworkReply& reply)
{
    // A transfer time-out surfaces as a cancelled operation; say what happened instead.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("Le serveur local ne répond pas (délai dépassé).");
    return reply.errorString();
}

} // namespace

ControlClient::ControlClient(QNetworkAccessManager& network, std::function<QString()> baseURL, std::function<QString()> token,
                             Guard guard)
    : m_network(network)
    , m_baseURL(std::move(baseURL))
    , m_token(std::move(token))
    , m_guard(std::move(guard))
{
}

QUrl ControlClient::url(const QString& baseURL, const QString& path)
{
    return ParvoxKit::appendPath(QUrl(baseURL), path);
}

QCoro::Task<QByteArray> ControlClient::request(QString method, QString path, std::optional<QJsonObject> body)
{
    if (m_guard) {
        if (const std::optional<QString> refusal = m_guard())
            throw ControlError(0, *refusal);
    }
    QNetworkRequest request(url(m_baseURL(), path));
    request.setTransferTimeout(requestTimeoutMs);
    const QString token = m_token();
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    ReplyPtr reply(body ? m_network.sendCustomRequest(request, method.toUtf8(), payload)
                        : m_network.sendCustomRequest(request, method.toUtf8()));
    co_await qCoro(reply.get()).waitForFinished();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        throw ControlError(0, transportDescription(*reply));
    const int status = statusAttribute.toInt();
    const QByteArray answer = reply->readAll();
    if (status >= 200 && status <= 299)
        co_return answer;
    const std::optional<QString> message = decodeErrorMessage(answer);
    throw ControlError(status, message.value_or(QStringLiteral("Erreur du serveur (%1).").arg(status)));
}

QCoro::Task<bool> ControlClient::isHealthy()
{
    QNetworkRequest request(url(m_baseURL(), QStringLiteral("health")));
    request.setTransferTimeout(healthTimeoutMs);
    ReplyPtr reply(m_network.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

QCoro::Task<QList<Device>> ControlClient::devices()
{
    co_return decodeDevices(co_await request(QStringLiteral("GET"), QStringLiteral("internal/devices")));
}

QCoro::Task<QList<Channel>> ControlClient::channels()
{
    co_return decodeChannels(co_await request(QStringLiteral("GET"), QStringLiteral("internal/channels")));
}

QCoro::Task<QList<Bot>> ControlClient::bots()
{
    co_return decodeBots(co_await request(QStringLiteral("GET"), QStringLiteral("internal/zeld-bots")));
}

QCoro::Task<std::optional<Pairing>> ControlClient::newPairingCode()
{
    co_return decodePairing(co_await request(QStringLiteral("POST"), QStringLiteral("internal/pairing-code")));
}

QCoro::Task<> ControlClient::revoke(QString deviceId)
{
    co_await request(QStringLiteral("POST"), QStringLiteral("internal/devices/") + deviceId + QStringLiteral("/revoke"));
}

QCoro::Task<QList<Channel>> ControlClient::saveChannels(QList<Channel> channels)
{
    QJsonArray list;
    for (const Channel& channel : channels)
        list.append(QJsonObject{{QStringLiteral("name"), channel.name}, {QStringLiteral("target"), channel.target}});
    const QJsonObject body{{QStringLiteral("channels"), list}};
    co_return decodeChannels(co_await request(QStringLiteral("PUT"), QStringLiteral("internal/channels"), body));
}

} // namespace ParvoxLead
