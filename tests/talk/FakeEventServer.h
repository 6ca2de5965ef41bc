#pragma once
// A loopback HTTP server that can stream: GET /v1/events stays open as text/event-stream and
// the test pushes events into it; every other request is answered by a handler, whole.

#include "FakeHttpServer.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

class FakeEventServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ParvoxTest::FakeResponse(const ParvoxTest::RecordedRequest&)>;

    explicit FakeEventServer(QObject* parent = nullptr);

    QUrl url() const;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Without events, /v1/events answers 404 as a server that lacks it.
    void setEventsAvailable(bool available) { m_eventsAvailable = available; }

    int openStreams() const;
    void send(const QByteArray& event, const QByteArray& data);
    void sendRaw(const QByteArray& bytes);
    void closeStreams();

    QList<ParvoxTest::RecordedRequest> requests() const { return m_requests; }
    QList<ParvoxTest::RecordedRequest> requests(const QByteArray& method, const QByteArray& path) const;

private:
    void onReadyRead(QTcpSocket* socket);

    QTcpServer m_server;
    Handler m_handler;
    bool m_eventsAvailable = true;
    QList<QPointer<QTcpSocket>> m_streams;
    QList<ParvoxTest::RecordedRequest> m_requests;
};
