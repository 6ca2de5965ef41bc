#pragma once
// The device's live events (GET /v1/events, text/event-stream): stored or changed messages and
// changes of the channel list. One connection at a time; it is opened again only when asked
// (a user action, the app coming back), never on a timer.

#include "ParvoxKit/Core/EventStreamReader.h"
#include "ParvoxKit/Core/ParvoxAPI.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

class EventStream : public QObject {
    Q_OBJECT
public:
    enum class State { closed, connecting, open, unavailable };
    Q_ENUM(State)

    // network: the app's manager; it must outlive the stream.
    explicit EventStream(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~EventStream() override;

    State state() const { return m_state; }
    bool isLive() const { return m_state == State::connecting || m_state == State::open; }

    // Opens the stream unless it is already open or opening. A server without the path (404)
    // leaves it unavailable until connect is called again.
    void connectTo(const ParvoxKit::ParvoxAPI& api);
    void close();

signals:
    void stateChanged(EventStream::State state);
    void opened();
    void message(const ParvoxKit::ParvoxMessage& message);
    void channelsChanged();
    // The stream ended or could not be opened; the reason is for the diagnostics log.
    void ended(const QString& reason);
    // The server refused the device's token (revoked, or forgotten by the server).
    void unauthorized();

private:
    void setState(State state);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void dispatch(const ParvoxKit::StreamEvent& event);
    void abort(const QString& reason);

    QNetworkAccessManager& m_network;
    QPointer<QNetworkReply> m_reply;
    // An event past 1 MiB ends the stream; the server's are a few kilobytes.
    ParvoxKit::EventStreamReader m_parser{1024 * 1024};
    State m_state = State::closed;
    QString m_endReason;
};
