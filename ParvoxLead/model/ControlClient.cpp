/*
 * Talks to the local server over HTTP in coroutines. Ordinary calls go through request(), which
 * builds on prepare(), awaits the exchange and either returns the body of a 2xx answer or throws
 * ControlError; the typed methods then decode that body. The health check takes its own route and
 * reports a value instead of an error status. The event stream is one long reply that listen()
 * reads in a loop, while m_events points at it so that stopEvents() can cut it from outside.
 */
#include "ControlClient.h"

#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/EventStreamReader.h"
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Core/UrlPath.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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

// The two known exception types carry their text as a QString; for others, what() is read as
// UTF-8.
QString errorText(const std::exception& error)
{
    if (const auto* control = dynamic_cast<const ControlError*>(&error))
        return control->description;
    if (const auto* decoding = dynamic_cast<const ParvoxKit::DecodingError*>(&error))
        return decoding->description;
    return QString::fromUtf8(error.what());
}

namespace {

// Deletion is deferred because the coroutine can resume, and end, inside one of the reply's own
// signals; deleting it there would destroy the object that is still emitting.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// What the kit's exchange reports when no whole answer came, said for the local server.
QString transportDescription(const ParvoxKit::HttpAnswer& answer)
{
    switch (answer.cut) {
    case ParvoxKit::HttpAnswer::Cut::tooLarge:
        return QStringLiteral("La réponse du serveur local est trop volumineuse.");
    case ParvoxKit::HttpAnswer::Cut::deadline:
        return QStringLiteral("Le serveur local ne répond pas (délai dépassé).");
    case ParvoxKit::HttpAnswer::Cut::none:
        break;
    }
    // A reply's own transfer time-out never comes first: the exchange's deadline, as long and
    // started before it, has cut the call off by then.
    return answer.errorString;
}

// Resumes on the reply's next readyRead, metaDataChanged or finished, once. QCoro's signal
// awaiter is queued: a second emission left in the queue would resume a frame already gone.
class ReplyChange {
public:
    explicit ReplyChange(QNetworkReply* reply)
        : m_reply(reply)
    {
    }
    // A finished reply emits none of these signals again, so suspending on it would wait forever.
    bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // All three connections go before the resume: the awaiting loop may suspend again on a new
        // ReplyChange, and an old connection left behind would resume the same coroutine a second
        // time.
        const auto wake = [this, awaiting] {
            for (const QMetaObject::Connection& connection : m_connections)
                QObject::disconnect(connection);
            awaiting.resume(); // last: the frame holding this may be gone after it
        };
        // The reply is also the context object, so the connections end with it.
        m_connections = {QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, wake),
                         QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, wake),
                         QObject::connect(m_reply, &QNetworkReply::finished, m_reply, wake)};
    }
    void await_resume() const noexcept {}

private:
    QNetworkReply* m_reply;
    std::array<QMetaObject::Connection, 3> m_connections;
};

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

// The guard runs first, before the address and token are asked for, and its refusal becomes a
// ControlError with code 0, the code also used when no whole answer came. Address and token are
// fetched on each call, so a change applies from the next request.
QNetworkRequest ControlClient::prepare(const QString& path)
{
    if (m_guard) {
        if (const std::optional<QString> refusal = m_guard())
            throw ControlError(0, *refusal);
    }
    QNetworkRequest request(url(m_baseURL(), path));
    // The token never follows a redirect to another origin (the exchange follows its own rule;
    // this holds for the event stream).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QString token = m_token();
    // With an empty token the header is left out, rather than sent as a bare "Bearer ".
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

// Parameters are taken by value because the coroutine frame must keep them across the suspension,
// when a caller's temporaries may be gone. A refusal thrown by prepare() reaches the caller at its
// co_await.
QCoro::Task<QByteArray> ControlClient::request(QString method, QString path, std::optional<QJsonObject> body)
{
    QNetworkRequest request = prepare(path);
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    // Named before it is awaited: g++ 12 mishandles temporaries built inside a co_await.
    ParvoxKit::HttpCall call{request, method.toUtf8(), payload, std::chrono::milliseconds(m_requestTimeoutMs),
                             maxAnswerBytes};
    const ParvoxKit::HttpAnswer answer = co_await ParvoxKit::sendHttp(std::move(call), &m_network);
    // This test comes first because the next step dereferences the status.
    if (ParvoxKit::isTransportFailure(answer))
        throw ControlError(0, transportDescription(answer));
    const int status = *answer.status;
    if (status >= 200 && status <= 299)
        co_return answer.body;
    // The server's own message wins; a 500 without one gives "Erreur du serveur (500).".
    const std::optional<QString> message = decodeErrorMessage(answer.body);
    throw ControlError(status, message.value_or(QStringLiteral("Erreur du serveur (%1).").arg(status)));
}

// Bypasses prepare(), so neither the guard nor the token plays a part. A 200 without error is up,
// a 503 whose JSON has "importing": true is importing, and the rest is down, such as a 503 with
// another body. A missing status equals neither number and so is down too.
QCoro::Task<ControlClient::Health> ControlClient::health()
{
    ParvoxKit::HttpCall call{QNetworkRequest(url(m_baseURL(), QStringLiteral("health"))), "GET", {},
                             std::chrono::milliseconds(healthTimeoutMs), maxAnswerBytes};
    const ParvoxKit::HttpAnswer answer = co_await ParvoxKit::sendHttp(std::move(call), &m_network);
    if (answer.status == 200 && answer.error == QNetworkReply::NoError)
        co_return Health::up;
    if (answer.status == 503
        && QJsonDocument::fromJson(answer.body).object().value(QLatin1String("importing")).toBool())
        co_return Health::importing;
    co_return Health::down;
}

QCoro::Task<bool> ControlClient::isHealthy()
{
    co_return (co_await health()) == Health::up;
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

// The answer's body is ignored; a failure shows only as the exception from request().
QCoro::Task<> ControlClient::revoke(QString deviceId)
{
    co_await request(QStringLiteral("POST"), QStringLiteral("internal/devices/") + deviceId + QStringLiteral("/revoke"));
}

// Only name and target are sent, without the ids. The list returned is decoded from the answer, so
// it can differ from the one passed in.
QCoro::Task<QList<Channel>> ControlClient::saveChannels(QList<Channel> channels)
{
    QJsonArray list;
    for (const Channel& channel : channels)
        list.append(QJsonObject{{QStringLiteral("name"), channel.name}, {QStringLiteral("target"), channel.target}});
    const QJsonObject body{{QStringLiteral("channels"), list}};
    co_return decodeChannels(co_await request(QStringLiteral("PUT"), QStringLiteral("internal/channels"), body));
}

// Gives unsupported when the guard refuses, the answer is not an event stream, or the reply
// finishes before any status; gives ended once the stream had opened. onOpen runs at most once,
// ahead of the first onEvent.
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
    // One stream at a time: aborting the earlier reply finishes it, so a listen() still waiting on
    // it leaves its loop.
    stopEvents();
    ReplyPtr reply(m_network.get(request));
    // Ownership stays with the ReplyPtr in this frame; m_events is only a handle for stopping.
    m_events = reply.get();

    bool open = false;
    ParvoxKit::EventStreamReader reader(maxEventBytes);
    for (;;) {
        if (!open && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A prefix test, so "text/event-stream; charset=utf-8" passes as well.
            const bool isStream = reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(
                QLatin1String("text/event-stream"));
            if (status != 200 || !isStream) {
                reply->abort();
                co_return EventsEnd::unsupported;
            }
            open = true;
            onOpen();
        }
        if (reply->isOpen()) { // closed once aborted
            for (const ParvoxKit::StreamEvent& event : reader.feed(reply->readAll()))
                onEvent(event.type, QJsonDocument::fromJson(event.data).object());
        }
        // Tested after the read, so events that arrive together with the end are still delivered.
        // An overflow of the reader ends the stream too.
        if (reader.overflowed() || reply->isFinished())
            break;
        co_await ReplyChange(reply.get());
    }
    // Matters after an overflow, when the reply may still be running; on a finished one it does
    // nothing.
    reply->abort();
    co_return open ? EventsEnd::ended : EventsEnd::unsupported;
}

void ControlClient::stopEvents()
{
    if (QNetworkReply* reply = m_events.data()) {
        // Cleared before the abort, which emits finished at once and can resume listen() inside
        // this call. Clearing afterwards could erase the pointer to a stream started meanwhile.
        m_events = nullptr;
        reply->abort();
    }
}

} // namespace ParvoxLead
