#include "ParvoxKit/Core/HttpExchange.h"

#include "TcpNoDelay.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <memory>

namespace ParvoxKit {

namespace {

struct ReplyLaterDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyGuard = std::unique_ptr<QNetworkReply, ReplyLaterDeleter>;

QNetworkReply* start(QNetworkAccessManager& network, const QNetworkRequest& request, const QByteArray& method,
                     const QByteArray& body)
{
    if (method == "GET")
        return network.get(request);
    if (method == "POST")
        return network.post(request, body);
    if (method == "PUT")
        return network.put(request, body);
    return network.sendCustomRequest(request, method, body);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpAnswer cutOff(HttpAnswer::Cut cut)
{
    HttpAnswer answer;
    answer.cut = cut;
    if (cut == HttpAnswer::Cut::deadline) {
        answer.error = QNetworkReply::TimeoutError;
        answer.errorString = QStringLiteral("délai de réponse dépassé");
    } else {
        answer.error = QNetworkReply::UnknownContentError;
        answer.errorString = QStringLiteral("réponse trop volumineuse");
    }
    return answer;
}

} // namespace

QNetworkAccessManager& threadNetwork()
{
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager();
        // The main thread's manager is never deleted: replies may still be in flight while
        // statics are torn down. Another thread's goes with it.
        QThread* thread = QThread::currentThread();
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app || thread != app->thread())
            QObject::connect(thread, &QThread::finished, manager.data(), &QObject::deleteLater);
    }
    return *manager;
}

bool isTransportFailure(const HttpAnswer& answer)
{
    const QNetworkReply::NetworkError error = answer.error;
    return !answer.status || (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownProxyError)
        || error == QNetworkReply::ProtocolFailure;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

namespace {

// Cuts one call off at its deadline, or when an answer is announced or grows past the limit.
// Its own object rather than lambdas over the coroutine's locals, and it aborts from the event
// loop, so that the awaiting coroutine never resumes inside the reply's own signal.
class CallWatch : public QObject {
public:
    CallWatch(std::chrono::milliseconds deadline, qint64 limit) : m_limit(limit)
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { cutOff(HttpAnswer::Cut::deadline); });
        m_deadline.start(deadline);
    }

    void watch(QNetworkReply* reply)
    {
        m_current = reply;
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            bool known = false;
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && announced > m_limit)
                cutOff(HttpAnswer::Cut::tooLarge);
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            if (received > m_limit)
                cutOff(HttpAnswer::Cut::tooLarge);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (reply->bytesAvailable() > m_limit)
                cutOff(HttpAnswer::Cut::tooLarge);
        });
    }

    HttpAnswer::Cut cut() const { return m_cut; }

private:
    void cutOff(HttpAnswer::Cut cut)
    {
        if (m_cut == HttpAnswer::Cut::none)
            m_cut = cut;
        if (m_current)
            QMetaObject::invokeMethod(m_current.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }

    qint64 m_limit;
    QTimer m_deadline;
    QPointer<QNetworkReply> m_current;
    HttpAnswer::Cut m_cut = HttpAnswer::Cut::none;
};

struct Hop {
    HttpAnswer answer;
    std::optional<QUrl> redirect; // a same-origin target to follow
};

// Reads what came back; the body only when it is not a redirect to follow.
Hop hopOf(QNetworkReply& reply, const QUrl& origin)
{
    Hop hop;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        hop.answer.status = status.toInt();
    hop.answer.error = reply.error();
    hop.answer.errorString = reply.errorString();
    if (hop.answer.status && isRedirect(*hop.answer.status)) {
        // Read raw: Qt's parsed header drops a relative location.
        const QByteArray raw = reply.rawHeader("Location");
        const QUrl location = QUrl::fromEncoded(raw, QUrl::StrictMode);
        const QUrl target = reply.url().resolved(location);
        if (!raw.isEmpty() && location.isValid() && sameOrigin(origin, target)) {
            hop.redirect = target;
            return hop;
        }
    }
    hop.answer.body = reply.readAll();
    return hop;
}

// One request and its answer; parameters by value, the watch outlives it.
// Past one of Qt's upload pieces, a body on a kept-alive connection would wait 40 ms for the
// server's kernel (see TcpNoDelay.h): a voice note, for one.
constexpr qsizetype uploadPiece = 16 * 1024;

QCoro::Task<Hop> sendOnce(QNetworkAccessManager* network, QNetworkRequest request, QByteArray method, QByteArray body,
                          QUrl origin, CallWatch* watch)
{
    if (body.size() > uploadPiece)
        TcpNoDelay::towards(quint16(request.url().port(request.url().scheme() == QLatin1String("https") ? 443 : 80)));
    ReplyGuard reply(start(*network, request, method, body));
    watch->watch(reply.get());
    co_await reply.get();
    if (watch->cut() != HttpAnswer::Cut::none)
        co_return Hop{cutOff(watch->cut()), std::nullopt};
    co_return hopOf(*reply, origin);
}

} // namespace

QCoro::Task<HttpAnswer> sendHttp(HttpCall call, QNetworkAccessManager* network)
{
    QNetworkAccessManager* manager = network ? network : &threadNetwork();
    const QUrl origin = call.request.url();
    QNetworkRequest request = call.request;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(call.deadline.count()));
    const auto watch = std::make_unique<CallWatch>(call.deadline, call.maxAnswerBytes);

    int redirects = 0;
    Hop hop = co_await sendOnce(manager, request, call.method, call.body, origin, watch.get());
    while (hop.redirect && redirects < maxRedirects) {
        ++redirects;
        // 303, and 301 or 302 after a POST, turn into a GET, as HTTP clients do.
        const int status = *hop.answer.status;
        if (status == 303 || ((status == 301 || status == 302) && call.method == "POST")) {
            call.method = "GET";
            call.body.clear();
            request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        }
        request.setUrl(*hop.redirect);
        hop = co_await sendOnce(manager, request, call.method, call.body, origin, watch.get());
    }
    if (hop.redirect) {
        HttpAnswer tooMany;
        tooMany.error = QNetworkReply::TooManyRedirectsError;
        tooMany.errorString = QStringLiteral("trop de redirections");
        co_return tooMany;
    }
    co_return hop.answer;
}

} // namespace ParvoxKit
