#pragma once
// The conversation as the talk app holds it: the channels and the current one, the messages,
// the talk phase, mute, notices and errors, the live events and the spoken replies. Views read
// its getters and call its actions; every action returns at once and publishes its outcome.

#include "ParvoxKit/Core/ParvoxAPI.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <optional>

namespace ParvoxKit {
class Speaker;
}
class EventStream;
class PushRegistrar;
class Recorder;

class Conversation : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, recording, leadSpeaking, busy };
    Q_ENUM(Phase)

    // What is kept in memory: as many per channel as the server lists, a bound on them all.
    static constexpr qsizetype maxMessagesPerChannel = 500;
    static constexpr qsizetype maxMessages = 2000;
    static constexpr qsizetype maxKnownIds = 4 * maxMessages;

    Conversation(ParvoxKit::Speaker& speaker, Recorder& recorder, EventStream& events, QObject* parent = nullptr);
    ~Conversation() override;

    // Starts talking to a paired server: channels, messages, mute state, live events and the
    // push registration.
    void open(ParvoxKit::ParvoxAPI api);
    bool isOpen() const { return m_api.has_value(); }
    // Forgets the server and everything shown of it, as before open().
    void close();

    QList<ParvoxKit::ParvoxChannel> channels() const { return m_channels; }
    std::optional<QString> currentChannelId() const { return m_current; }
    // The current channel's messages in the server's order (those without a channel everywhere).
    QList<ParvoxKit::ParvoxMessage> messages() const;
    Phase phase() const { return m_phase; }
    bool locked() const { return m_locked; }
    bool muted() const;
    std::optional<QDateTime> mutedUntil() const { return m_mutedUntil; }
    bool live() const;
    // The last French line worth showing (a dropped note, the two-minute limit), or empty.
    QString notice() const { return m_notice; }
    QString error() const { return m_error; }
    // A recorded note whose send failed, kept for retrySend.
    bool hasPendingRecording() const { return m_pending.has_value(); }
    // A typed text whose send failed, kept for retrySend.
    std::optional<QString> pendingText() const { return m_pendingText; }
    bool hasPendingSend() const { return m_pending.has_value() || m_pendingText.has_value(); }
    // A reply came on this channel while another one was shown.
    bool hasNews(const QString& channelId) const { return m_news.contains(channelId); }
    // The server no longer knows this device (revoked, or its data reset): only pairing again helps.
    bool unauthorized() const { return m_unauthorized; }
    static QString unauthorizedText();
    PushRegistrar& pushRegistrar() const { return *m_push; }
    double level() const;
    // A call to the server is under way (a fetch, a send, mute); the live events do not count.
    bool isWaitingForServer() const { return m_calls > 0; }

public slots:
    void refresh();
    void selectChannel(const QString& id);
    void sendText(const QString& text);
    void startTalking();
    void stopTalking();
    void cancelTalking();
    void retrySend();
    // Asks the server to run a failed turn again.
    void retryTurn(const QString& messageId);
    void replay(const QString& messageId);
    void muteFor(int minutes);
    void unmute();
    void setLocked(bool locked);
    // The app is in front again: the live events come back if they had ended.
    void comeBack();

signals:
    void channelsChanged();
    void messagesChanged();
    void phaseChanged(Conversation::Phase phase);
    void lockedChanged(bool locked);
    void muteChanged();
    void liveChanged(bool live);
    void noticeChanged(const QString& notice);
    void errorChanged(const QString& error);
    void pendingRecordingChanged(bool pending);
    void pendingTextChanged();
    // The text went out: the field that held it may let it go.
    void textSent(const QString& text);
    void unauthorizedChanged(bool unauthorized);
    void waitingForServerChanged(bool waiting);

private:
    class Call;

    QCoro::Task<> doRefresh();
    QCoro::Task<> doFetchMessages();
    QCoro::Task<> doFetchChannels();
    // One fetch for the pairing in use, taken in; false when the conversation or its pairing
    // changed meanwhile (nothing is taken then). Failures are thrown to the caller.
    QCoro::Task<bool> takeChannels(ParvoxKit::ParvoxAPI api);
    QCoro::Task<bool> takeMessages(ParvoxKit::ParvoxAPI api);
    QCoro::Task<> doSend(std::optional<QString> text, std::optional<QByteArray> audio);
    QCoro::Task<> doSendNote(QFuture<std::optional<QByteArray>> encoding, double seconds);
    QCoro::Task<> doMute(bool muted, std::optional<int> minutes);
    QCoro::Task<> doRetryTurn(QString messageId);

    void ensureLive();
    void onLiveMessage(const ParvoxKit::ParvoxMessage& message);
    void merge(const QList<ParvoxKit::ParvoxMessage>& messages, bool speakNew);
    bool upsert(const ParvoxKit::ParvoxMessage& message);
    void speak(const ParvoxKit::ParvoxMessage& message);
    void readAloud(const QString& text);
    // A voice note's send is over: idle again, and the reply that waited for it is read.
    void endNote();
    void sendRecording();
    void remember(const QString& id);
    void dropBeyondBounds(const std::optional<QString>& channel);
    void setPhase(Phase phase);
    void setNotice(const QString& notice);
    void setError(const QString& error);
    void setPending(std::optional<QByteArray> audio);
    void setPendingText(std::optional<QString> text);
    // A call failed: its French reason shown, or the way back to pairing when the device is gone.
    void fail(std::exception_ptr error, const QString& suffix = {});
    bool isCurrent(const ParvoxKit::ParvoxMessage& message) const;
    void markNews(const ParvoxKit::ParvoxMessage& message);
    void applyMute(const ParvoxKit::ParvoxAPI::MuteState& state);
    void applyChannels(const QList<ParvoxKit::ParvoxChannel>& channels);

    ParvoxKit::Speaker& m_speaker;
    Recorder& m_recorder;
    EventStream& m_events;
    std::optional<ParvoxKit::ParvoxAPI> m_api;

    QList<ParvoxKit::ParvoxChannel> m_channels;
    std::optional<QString> m_current;
    QList<ParvoxKit::ParvoxMessage> m_messages;
    QSet<QString> m_known;
    QList<QString> m_knownOrder; // oldest first, so that the ids remembered stay bounded too
    bool m_loaded = false; // the first list is history, not news to read aloud
    Phase m_phase = Phase::idle;
    bool m_locked = false;
    bool m_muted = false;
    std::optional<QDateTime> m_mutedUntil;
    QString m_notice;
    QString m_error;
    std::optional<QByteArray> m_pending;
    std::optional<QString> m_pendingText;
    std::optional<QString> m_sendingText; // a typed text on its way, not sent twice
    QSet<QString> m_news;
    bool m_unauthorized = false;
    PushRegistrar* m_push;
    std::optional<ParvoxKit::ParvoxMessage> m_deferred; // a reply that came while a note was sent
    quint64 m_speech = 0; // which utterance the leadSpeaking phase belongs to
    int m_calls = 0;
};
