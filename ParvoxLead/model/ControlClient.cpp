#include "ControlClient.h"

#include "ParvoxKit/UrlPath.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <array>
#include <coroutine>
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

const char* const kTooLarge = "parvoxTooLarge";

QString transportDescription(const QNetworkReply& reply)
{
    if (reply.property(kTooLarge).toBool())
        return QStringLiteral("La réponse du serveur local est trop volumineuse.");
    // A time-out surfaces as a cancelled operation; say what happened instead.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("Le serveur local ne répond pas (délai dépassé).");
    return reply.errorString();
}

// Ends the reply past maxBytes, announced or received. The reply keeps what it received
// until read, so this is what bounds the memory an answer takes.
void limitSize(QNetworkReply* reply, qint64 maxBytes)
{
    const auto tooLarge = [reply] {
        reply->setProperty(kTooLarge, true);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, tooLarge] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [maxBytes, tooLarge](qint64 received, qint64) {
        if (received > maxBytes)
            tooLarge();
    });
}

// Resumes on the reply's next readyRead, metaDataChanged or finished, once. QCoro's signal
// awaiter is queued: a second emission left in the queue would resume a frame already gone.
class ReplyChange {
public:
    explicit ReplyChange(QNetworkReply* reply)
        : m_reply(reply)
    {
    }
    bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        const auto wake = [this, awaiting] {
            for (const QMetaObject::Connection& connection : m_connections)
                QObject::disconnect(connection);
            awaiting.resume(); // last: the frame holding this may be gone after it
        };
        m_connections = {QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, wake),
                         QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, wake),
                         QObject::connect(m_reply, &QNetworkReply::finished, m_reply, wake)};
    }
    void await_resume() const noexcept {}

private:
    QNetworkReply* m_reply;
    std::array<QMetaObject::Connection, 3> m_connections;
};

// Waits for the reply within timeoutMs in total: the request's transfer time-out restarts with
// each byte, so a server that trickles its answer would keep the caller waiting for ever.
QCoro::Task<> finishWithin(QNetworkReply* reply, int timeoutMs)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(timeoutMs);
    co_await qCoro(reply).waitForFinished();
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

QNetworkRequest ControlClient::prepare(const QString& path)
{
    if (m_guard) {
        if (const std::optional<QString> refusal = m_guard())
            throw ControlError(0, *refusal);
    }
    QNetworkRequest request(url(m_baseURL(), path));
    // The token never follows a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QString token = m_token();
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

QCoro::Task<QByteArray> ControlClient::request(QString method, QString path, std::optional<QJsonObject> body)
{
    QNetworkRequest request = prepare(path);
    request.setTransferTimeout(m_requestTimeoutMs);
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    ReplyPtr reply(body ? m_network.sendCustomRequest(request, method.toUtf8(), payload)
                        : m_network.sendCustomRequest(request, method.toUtf8()));
    limitSize(reply.get(), maxAnswerBytes);
    co_await finishWithin(reply.get(), m_requestTimeoutMs);

    // All of a body that came in one piece is read before anyone sees its progress.
    if (reply->bytesAvailable() > maxAnswerBytes)
        reply->setProperty(kTooLarge, true);
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Cut short after its head (time-out, size): the status is there, the body is not.
    if (!statusAttribute.isValid() || reply->error() == QNetworkReply::OperationCanceledError
        || reply->property(kTooLarge).toBool())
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    ReplyPtr reply(m_network.get(request));
    limitSize(reply.get(), maxAnswerBytes);
    co_await finishWithin(reply.get(), healthTimeoutMs);
    co_return reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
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

QCoro::Task<ControlClient::EventsEnd> ControlClient::listen(std::function<void()> onOpen,
                                                            std::function<void(QString, QJsonObject)> onEvent)
{
    QNetworkRequest request;
    try {
        request = prepare(QStringLiteral("internal/events"));
    } catch (const ControlError&) {
        co_return EventsEnd::unsupported;
    }
    request.setRawHeader("Accept", "text/event-stream");
    stopEvents();
    ReplyPtr reply(m_network.get(request));
    m_events = reply.get();

    bool open = false;
    QByteArray pending;
    for (;;) {
        if (!open && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool isStream = reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(
                QLatin1String("text/event-stream"));
            if (status != 200 || !isStream) {
                reply->abort();
                co_return EventsEnd::unsupported;
            }
            open = true;
            onOpen();
        }
        if (reply->isOpen()) // closed once aborted
            pending += reply->readAll();
        qsizetype end;
        while ((end = pending.indexOf("\n\n")) >= 0) {
            const QList<QByteArray> lines = pending.left(end).split('\n');
            pending.remove(0, end + 2);
            QString name = QStringLiteral("message");
            QByteArray data;
            for (const QByteArray& line : lines) {
                if (line.startsWith("event:"))
                    name = QString::fromUtf8(line.mid(6).trimmed());
                else if (line.startsWith("data:"))
                    data += line.mid(5).trimmed();
            }
            onEvent(name, QJsonDocument::fromJson(data).object());
        }
        if (pending.size() > maxEventBytes || reply->isFinished())
            break;
        co_await ReplyChange(reply.get());
    }
    reply->abort();
    co_return open ? EventsEnd::ended : EventsEnd::unsupported;
}

void ControlClient::stopEvents()
{
    if (QNetworkReply* reply = m_events.data()) {
        m_events = nullptr;
        reply->abort();
    }
}

} // namespace ParvoxLead
