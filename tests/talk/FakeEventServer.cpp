/*
 * Listens on a free loopback port and speaks just enough HTTP/1.1 for the tests. Bytes from a
 * socket gather until a whole request is in; it is then recorded and either kept open as an event
 * stream or answered by the handler and closed. Streams opened this way stay in m_streams, which
 * the sending, counting and closing methods share, so an event reaches only clients already
 * connected when it is sent.
 */
#include "FakeEventServer.h"

#include <QHash>

using ParvoxTest::FakeResponse;
using ParvoxTest::RecordedRequest;

FakeEventServer::FakeEventServer(QObject* parent) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // A deleted socket leaves a null QPointer in m_streams, hence the null checks in the
            // loops over it.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_handler = [](const RecordedRequest&) { return FakeResponse{404, R"({"error":{"message":"Introuvable."}})"}; };
}

QUrl FakeEventServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void FakeEventServer::onReadyRead(QTcpSocket* socket)
{
    // TCP may cut a request anywhere, so the unparsed start waits in a property of the socket
    // itself and each connection keeps its own.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return void(socket->setProperty("buffer", buffer));
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    // The query is cut off, so "/v1/messages?a=1" is matched and recorded as "/v1/messages";
    // target keeps it.
    request.path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.header("content-length").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headEnd 100 and a length of 20, parsing waits for
    // 124 bytes.
    if (buffer.size() < headEnd + 4 + length)
        return void(socket->setProperty("buffer", buffer));
    request.body = buffer.mid(headEnd + 4, length);
    socket->setProperty("buffer", QByteArray());
    m_requests.append(request);

    if (request.method == "GET" && request.path == "/v1/events" && m_eventsAvailable) {
        // No Content-Length: the body lasts until the connection closes, which lets events follow
        // at any time.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                      "Connection: close\r\n\r\n");
        m_streams.append(socket);
        return;
    }
    const FakeResponse response = m_handler(request);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nContent-Type: " + response.contentType
                      + "\r\nContent-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + response.body);
    // Closes only after the pending bytes are written, so the answer is not cut short.
    socket->disconnectFromHost();
}

int FakeEventServer::openStreams() const
{
    int open = 0;
    for (const auto& socket : m_streams)
        open += socket && socket->state() == QAbstractSocket::ConnectedState;
    return open;
}

void FakeEventServer::send(const QByteArray& event, const QByteArray& data)
{
    sendRaw("event: " + event + "\ndata: " + data + "\n\n");
}

void FakeEventServer::sendRaw(const QByteArray& bytes)
{
    for (const auto& socket : std::as_const(m_streams)) {
        if (socket) {
            socket->write(bytes);
            // Pushes the bytes towards the socket now, without waiting for the event loop to turn.
            socket->flush();
        }
    }
}

void FakeEventServer::closeStreams()
{
    for (const auto& socket : std::as_const(m_streams)) {
        if (socket)
            socket->disconnectFromHost();
    }
    m_streams.clear();
}

QList<RecordedRequest> FakeEventServer::requests(const QByteArray& method, const QByteArray& path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& request : m_requests) {
        if (request.method == method && request.path == path)
            out.append(request);
    }
    return out;
}
