/*
 * Accepts loopback connections, parses HTTP requests from the incoming bytes and writes back
 * scripted responses. Each connection has its own buffer; a complete request is recorded,
 * signalled and then answered by the handler stored under its method and path, or by the fallback.
 * The answer may be delayed, dropped, trickled or withheld. Connections of keepOpen responses are
 * kept in a shared list, which push() writes to and endStreams() empties.
 */
#include "FakeHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace ParvoxTest {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

// Parses one complete request out of buffer; returns false while more bytes are needed.
bool parseRequest(QByteArray& buffer, RecordedRequest& out)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting on '\n' alone leaves a '\r' on lines; the trimmed() calls below take it off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const qsizetype q = request.target.indexOf('?');
    request.path = q < 0 ? request.target : request.target.left(q);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line "\r\n\r\n". With headerEnd 40 and a length of 10, 54 bytes are
    // needed; at 50 the buffer and out stay untouched and the next read tries again.
    if (buffer.size() < headerEnd + 4 + length)
        return false;
    request.body = buffer.mid(headerEnd + 4, length);
    // Only this request is taken out; bytes of a following one stay for the caller's loop.
    buffer.remove(0, headerEnd + 4 + length);
    out = request;
    return true;
}

} // namespace

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen(quint16 port)
{
    // Port 0 lets the system choose a free port, which port() and url() then report.
    return m_server.listen(QHostAddress::LocalHost, port);
}

void FakeHttpServer::close()
{
    m_server.close();
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl FakeHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void FakeHttpServer::route(const QByteArray& method, const QByteArray& path, FakeResponse response)
{
    // A fixed response becomes a handler that returns a copy for each request, so answer() has one
    // kind of route to deal with.
    route(method, path, Handler([response](const RecordedRequest&) { return response; }));
}

void FakeHttpServer::route(const QByteArray& method, const QByteArray& path, Handler handler)
{
    // answer() builds its lookup key the same way, for example "GET /health"; the two must stay
    // alike.
    m_routes.insert(method + ' ' + path, std::move(handler));
}

void FakeHttpServer::setFallback(FakeResponse response)
{
    m_fallback = std::move(response);
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // A request may arrive over several readyRead signals, so the buffer is shared with the
        // lambda and lives as long as the connection.
        auto buffer = std::make_shared<QByteArray>();
        // Deleting the socket also nulls the QPointers held by answer() and m_streams.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            RecordedRequest request;
            while (parseRequest(*buffer, request)) {
                // Recorded before the signal and the answer, so a handler already finds its own
                // request in requests().
                m_requests.append(request);
                emit requestReceived(request);
                answer(socket, request);
            }
        });
    }
}

void FakeHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request)
{
    const auto it = m_routes.constFind(request.method + ' ' + request.path);
    // The handler runs now, before any delay; only the sending waits.
    const FakeResponse response = it != m_routes.constEnd() ? (*it)(request) : m_fallback;
    if (response.hang)
        return;
    // The client may hang up during the delay, so send checks that the socket still exists.
    QPointer<QTcpSocket> guard(socket);
    auto send = [this, guard, response] {
        if (!guard)
            return;
        if (response.drop) {
            guard->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        if (!response.contentType.isEmpty() && !response.body.isEmpty())
            out += "Content-Type: " + response.contentType + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        // With a 5-byte body and announcedLength 10, the header says 10 and the client sees the
        // body cut short. Any negative value means the real size.
        if (response.announceLength)
            out += "Content-Length: "
                + QByteArray::number(response.announcedLength >= 0 ? response.announcedLength : response.body.size())
                + "\r\n";
        out += "Connection: close\r\n\r\n";
        // Tested before trickleMs, so the body of an event stream goes out whole.
        if (response.keepOpen) {
            guard->write(out + response.body);
            guard->flush();
            m_streams.append(guard);
            return;
        }
        if (response.trickleMs <= 0) {
            out += response.body;
            guard->write(out);
            // Closes only once the pending bytes are written, unlike abort() above.
            guard->disconnectFromHost();
            return;
        }
        guard->write(out);
        // The timer goes with the socket when the client hangs up.
        auto* trickle = new QTimer(guard);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(trickle, &QTimer::timeout, guard, [socket = guard.data(), trickle, sent, body = response.body] {
            // A 3-byte body at 10 ms sends its bytes at about 10, 20 and 30 ms and closes on the
            // fourth tick.
            if (*sent >= body.size()) {
                trickle->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        trickle->start(response.trickleMs);
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}

int FakeHttpServer::push(const QByteArray& bytes)
{
    int written = 0;
    for (const QPointer<QTcpSocket>& stream : m_streams) {
        // Streams that ended stay in the list as null or unconnected entries, so they are skipped
        // and not counted.
        if (stream && stream->state() == QAbstractSocket::ConnectedState) {
            stream->write(bytes);
            stream->flush();
            ++written;
        }
    }
    return written;
}

int FakeHttpServer::openStreams() const
{
    int open = 0;
    for (const QPointer<QTcpSocket>& stream : m_streams)
        open += stream && stream->state() == QAbstractSocket::ConnectedState;
    return open;
}

void FakeHttpServer::endStreams()
{
    // The list is emptied first: the loop walks a detached copy, and a later push() returns 0
    // until a new stream opens.
    for (const QPointer<QTcpSocket>& stream : std::exchange(m_streams, {})) {
        if (stream)
            stream->disconnectFromHost();
    }
}

} // namespace ParvoxTest
