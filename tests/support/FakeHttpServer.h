#pragma once
// A scripted HTTP/1.1 server on loopback for tests: routes answer with a chosen status, body,
// delay, a dropped connection or no answer at all, and every request is recorded.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <functional>

namespace ParvoxTest {

struct RecordedRequest {
    QByteArray method;
    QByteArray target;                   // raw request target, path and query as sent
    QByteArray path;                     // target without the query
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;    // wait before answering
    bool drop = false;  // close the connection without answering
    bool hang = false;  // never answer (for time-outs)
    int trickleMs = 0;  // send the body one byte at a time, this far apart (a slow or hostile server)
    qint64 announcedLength = -1; // Content-Length to announce in place of the body's size
    bool announceLength = true;  // without it, the body ends when the connection closes
    bool keepOpen = false;       // an event stream: the connection stays open for push()

    static FakeResponse json(int status, const QByteArray& body) { return {status, body}; }
    // A redirect to location (absolute, or relative to the request).
    static FakeResponse redirect(int status, const QByteArray& location)
    {
        FakeResponse response{status, {}};
        response.headers = {{"Location", location}};
        return response;
    }
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    QUrl url() const; // http://127.0.0.1:<port>

    // Exact match on method and path (without query); later routes replace earlier ones.
    void route(const QByteArray& method, const QByteArray& path, FakeResponse response);
    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    void setFallback(FakeResponse response);

    // Writes bytes on every connection a keepOpen route left open; the number written to.
    int push(const QByteArray& bytes);
    // Those connections still open.
    int openStreams() const;
    // Closes those connections, as a server that ends its streams.
    void endStreams();

    QList<RecordedRequest> requests() const { return m_requests; }
    RecordedRequest lastRequest() const { return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last(); }
    int requestCount() const { return int(m_requests.size()); }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const ParvoxTest::RecordedRequest& request);

private:
    void onNewConnection();
    void answer(class QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer m_server;
    QMap<QByteArray, Handler> m_routes; // key: "METHOD path"
    FakeResponse m_fallback{404, R"({"error":{"message":"Introuvable."}})"};
    QList<RecordedRequest> m_requests;
    QList<QPointer<class QTcpSocket>> m_streams;
};

} // namespace ParvoxTest
