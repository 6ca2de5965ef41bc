/*
 * Holds one long HTTP reply open and turns its bytes into signals. connectTo() sends the request,
 * onMetaData() judges the status and content type and opens the stream, and onReadyRead() feeds
 * the parser and dispatches its events. Each way of ending a live reply, except destruction, goes
 * through onFinished(), which releases it, sets the final state and emits ended(). A reason stored
 * in m_endReason beforehand takes precedence over the reply's own error text.
 */
#include "EventStream.h"

#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/UrlPath.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace ParvoxKit;

EventStream::EventStream(QNetworkAccessManager& network, QObject* parent) : QObject(parent), m_network(network) {}

EventStream::~EventStream()
{
    // Disconnected before abort(), which emits finished() at once: onFinished() would otherwise
    // emit signals from an object being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void EventStream::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void EventStream::connectTo(const ParvoxAPI& api)
{
    if (isLive())
        return;
    QNetworkRequest request(appendPath(api.server, QStringLiteral("v1/events")));
    if (api.token)
        request.setRawHeader("Authorization", "Bearer " + api.token->toUtf8());
    request.setRawHeader("Accept", "text/event-stream");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The token must not follow a redirect anywhere: a redirect ends the stream.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0); // the stream stays open while nothing happens

    // A new parser with the same size limit: half an event left by the previous connection must
    // not be joined to the first bytes of this one.
    m_parser = EventStreamReader(m_parser.maxEventBytes());
    m_endReason.clear();
    setState(State::connecting);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &EventStream::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &EventStream::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &EventStream::onFinished);
}

void EventStream::close()
{
    // With no reply there is nothing to end, so ended() is not emitted; an unavailable stream
    // simply goes back to closed.
    if (!m_reply)
        return setState(State::closed);
    abort(QStringLiteral("fermé par l’app"));
}

void EventStream::onMetaData()
{
    // Headers are judged once: after the stream has opened, a further metaDataChanged is ignored.
    if (!m_reply || m_state != State::connecting)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        return;
    const QByteArray type = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // The state stays connecting here, so onReadyRead() ignores the body of the 404 answer.
    if (status == 404) {
        m_endReason = QStringLiteral("le serveur n’a pas d’évènements (404)");
        return; // finished() follows and leaves the stream unavailable
    }
    if (status != 200 || !type.trimmed().toLower().startsWith("text/event-stream")) {
        abort(QStringLiteral("réponse %1 %2").arg(status).arg(QString::fromLatin1(type)));
        // Comes after abort(), so the stream is already closed and ended() emitted when a slot of
        // unauthorized() runs.
        if (status == 401)
            emit unauthorized();
        return;
    }
    setState(State::open);
    emit opened();
}

void EventStream::onReadyRead()
{
    if (!m_reply || m_state != State::open)
        return;
    const QList<StreamEvent> events = m_parser.feed(m_reply->readAll());
    for (const StreamEvent& event : events) {
        dispatch(event);
        // A slot may have closed the stream during dispatch, which clears m_reply; the remaining
        // events of this batch are then dropped.
        if (!m_reply)
            return;
    }
    if (m_parser.overflowed())
        abort(QStringLiteral("évènement trop long"));
}

void EventStream::dispatch(const StreamEvent& event)
{
    if (event.type == QLatin1String("channels")) {
        emit channelsChanged();
        return;
    }
    if (event.type != QLatin1String("message"))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(event.data);
    if (!document.isObject())
        return;
    try {
        emit message(ParvoxMessage::fromJson(document.object()));
    } catch (const DecodingError&) {
        // A message the app cannot read is skipped; the next fetch shows what the server has.
    }
}

void EventStream::abort(const QString& reason)
{
    m_endReason = reason;
    if (QNetworkReply* reply = m_reply)
        reply->abort(); // finished() runs now and ends the stream
}

void EventStream::onFinished()
{
    QNetworkReply* reply = m_reply;
    // A finished() from any reply but the current one must not end the current stream.
    if (!reply || sender() != reply)
        return;
    // Cleared before any signal goes out, so that a slot may call connectTo() at once without its
    // new reply being lost here.
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Copied, because connectTo() called from a slot of stateChanged() clears m_endReason before
    // ended() is emitted.
    QString reason = m_endReason;
    if (reason.isEmpty())
        reason = reply->error() == QNetworkReply::NoError ? QStringLiteral("fin du flux") : reply->errorString();
    setState(status == 404 ? State::unavailable : State::closed);
    emit ended(reason);
}
