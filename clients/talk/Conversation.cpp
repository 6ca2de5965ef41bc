/*
 * Keeps the state of one pairing's talk with the server and announces its changes through signals.
 * Messages come from the live stream, fetched lists and answers to sends and retries; they all
 * meet in upsert, which keeps one row per id. Each server call is a coroutine that works on a copy
 * of m_api and, before using the answer, checks that the conversation still exists and m_api is
 * unchanged. The phase decides whether a new reply is read aloud at once, deferred until a note is
 * sent, or left in the list.
 */
#include "Conversation.h"

#include "EventStream.h"
#include "MuteSetting.h"
#include "PushRegistrar.h"
#include "Recorder.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/Diag.h"
#include "ParvoxKit/Core/ErrorText.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Speech/Speaker.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QSettings>

using namespace ParvoxKit;

// One call to the server under way, for as long as the coroutine that makes it holds it.
class Conversation::Call {
public:
    // Overlapping calls share one counter: two of them take it through 0, 1, 2, 1, 0, and
    // waitingForServerChanged is emitted only on leaving zero and on returning to it.
    explicit Call(Conversation* conversation) : m_conversation(conversation)
    {
        if (m_conversation->m_calls++ == 0)
            emit m_conversation->waitingForServerChanged(true);
    }
    ~Call()
    {
        // The conversation may be destroyed while the coroutine is suspended; the QPointer is then
        // null and there is no counter left to lower.
        if (m_conversation && --m_conversation->m_calls == 0)
            emit m_conversation->waitingForServerChanged(false);
    }
    // A copy would lower the counter a second time for a single increment.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    QPointer<Conversation> m_conversation;
};

Conversation::Conversation(Speaker& speaker, Recorder& recorder, EventStream& events, QObject* parent)
    : QObject(parent), m_speaker(speaker), m_recorder(recorder), m_events(events), m_push(new PushRegistrar(this))
{
    connect(&m_events, &EventStream::message, this, &Conversation::onLiveMessage);
    connect(&m_events, &EventStream::channelsChanged, this, [this] { doFetchChannels(); });
    connect(&m_events, &EventStream::opened, this, [this] {
        Diag::log(QStringLiteral("Évènements en direct ouverts"));
        emit liveChanged(true);
        // What happened while the stream was down is only in the list.
        doFetchMessages();
    });
    connect(&m_events, &EventStream::ended, this, [this](const QString& reason) {
        Diag::log(QStringLiteral("Évènements en direct terminés : %1").arg(reason));
        emit liveChanged(false);
    });
    // Wrapped as a 401 error so that a refusal by the stream takes the same path through fail as a
    // refused call.
    connect(&m_events, &EventStream::unauthorized, this, [this] {
        fail(std::make_exception_ptr(ParvoxError(QStringLiteral("Appareil non autorisé."), 401)));
    });
    connect(&m_recorder, &Recorder::limitReached, this, [this] {
        setNotice(Recorder::limitText());
        sendRecording();
    });
    connect(&m_recorder, &Recorder::failed, this, [this](const QString& reason) {
        setNotice(reason);
        setPhase(Phase::idle);
    });
}

Conversation::~Conversation() = default;

QString Conversation::unauthorizedText()
{
    return QStringLiteral("Le Mac ne reconnaît plus cet appareil : il a été révoqué, ou le serveur l’a oublié. "
                          "Appairez-le de nouveau avec un nouveau code.");
}

// Rethrows the error to learn its type. A 401 ends the live stream and shows its own text without
// the suffix; anything else falls through to errorText, with the suffix appended when there is
// one.
void Conversation::fail(std::exception_ptr error, const QString& suffix)
{
    try {
        std::rethrow_exception(error);
    } catch (const ParvoxError& e) {
        if (e.status == 401) {
            Diag::log(QStringLiteral("Appareil refusé par le Mac (401)"));
            // Several calls under way can each come back with 401; the signal goes out for the
            // first one only.
            if (!m_unauthorized) {
                m_unauthorized = true;
                emit unauthorizedChanged(true);
            }
            // Nothing more will come from this pairing: no stream to wait on.
            m_events.close();
            setError(unauthorizedText());
            return;
        }
    } catch (...) {
    }
    const QString message = errorText(error);
    setError(suffix.isEmpty() ? message : QStringLiteral("%1 %2").arg(message, suffix));
}

void Conversation::open(ParvoxAPI api)
{
    // From here on, coroutines still waiting on a different pairing find m_api != api and drop
    // their answers.
    m_api = std::move(api);
    if (m_unauthorized) {
        m_unauthorized = false;
        emit unauthorizedChanged(false);
    }
    const QSettings settings;
    m_channels = Channels::list(settings);
    if (const auto current = Channels::current(settings))
        m_current = current->id;
    emit channelsChanged();
    refresh();
    m_push->refresh(*m_api);
}

void Conversation::close()
{
    m_events.close();
    // Calls still under way see the empty m_api and leave the cleared state alone.
    m_api.reset();
    // Raised before the speaker stops, so the completion of the utterance being cut off no longer
    // matches and cannot touch the phase.
    ++m_speech;
    m_speaker.stop();
    m_channels.clear();
    m_current.reset();
    m_messages.clear();
    m_known.clear();
    m_knownOrder.clear();
    m_news.clear();
    // The first list fetched after the next open is again taken in without being read aloud.
    m_loaded = false;
    m_deferred.reset();
    m_sendingText.reset();
    setPending(std::nullopt);
    setPendingText(std::nullopt);
    setPhase(Phase::idle);
    setNotice({});
    setError({});
    if (m_unauthorized) {
        m_unauthorized = false;
        emit unauthorizedChanged(false);
    }
    emit channelsChanged();
    emit messagesChanged();
}

// A message without a channel belongs everywhere, and with no channel selected every message
// counts as current.
bool Conversation::isCurrent(const ParvoxMessage& message) const
{
    return !message.channel_id || !m_current || *message.channel_id == *m_current;
}

void Conversation::markNews(const ParvoxMessage& message)
{
    // One mark per channel is enough: further messages in a channel already marked cause no
    // signal. selectChannel removes the mark.
    if (!message.channel_id || m_news.contains(*message.channel_id))
        return;
    m_news.insert(*message.channel_id);
    emit channelsChanged();
}

QList<ParvoxMessage> Conversation::messages() const
{
    QList<ParvoxMessage> shown;
    for (const ParvoxMessage& message : m_messages) {
        if (!message.channel_id || !m_current || *message.channel_id == *m_current)
            shown.append(message);
    }
    return shown;
}

bool Conversation::muted() const
{
    if (!m_muted)
        return false;
    // A mute without an end holds until it is changed. One with an end lapses by itself: with an
    // end at 10:00 UTC, this returns false at 10:01 although m_muted is still true.
    return !m_mutedUntil || *m_mutedUntil > QDateTime::currentDateTimeUtc();
}

bool Conversation::live() const
{
    return m_events.state() == EventStream::State::open;
}

double Conversation::level() const
{
    return m_recorder.level();
}

// --- publishing -------------------------------------------------------------------------

void Conversation::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

void Conversation::setNotice(const QString& notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    emit noticeChanged(notice);
}

void Conversation::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged(error);
}

void Conversation::setPendingText(std::optional<QString> text)
{
    if (m_pendingText == text)
        return;
    m_pendingText = std::move(text);
    emit pendingTextChanged();
}

void Conversation::setPending(std::optional<QByteArray> audio)
{
    // The signal tells only whether a recording is held, so replacing one recording with another
    // is silent.
    const bool had = m_pending.has_value();
    m_pending = std::move(audio);
    if (had != m_pending.has_value())
        emit pendingRecordingChanged(m_pending.has_value());
}

void Conversation::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockedChanged(locked);
}

// --- live events ------------------------------------------------------------------------

void Conversation::ensureLive()
{
    // Connects only from the closed state. A stream found unavailable is left alone here and tried
    // again by comeBack.
    if (m_api && m_events.state() == EventStream::State::closed)
        m_events.connectTo(*m_api);
}

void Conversation::comeBack()
{
    if (!m_api)
        return;
    // Coming back is also when a server that lacked the events may have been updated.
    if (m_events.state() == EventStream::State::unavailable || m_events.state() == EventStream::State::closed)
        m_events.connectTo(*m_api);
}

void Conversation::onLiveMessage(const ParvoxMessage& message)
{
    // Must be read before upsert, which records the id. Later updates of the same message are
    // therefore shown but not spoken.
    const bool fresh = !m_known.contains(message.id);
    if (upsert(message))
        emit messagesChanged();
    if (!fresh || !message.fromLead())
        return;
    // Only what the screen shows is read aloud; another channel's reply waits there.
    if (isCurrent(message))
        speak(message);
    else
        markNews(message);
}

// Updates the row with the same id or appends a new one, and returns whether the list changed, so
// callers can skip messagesChanged for an identical copy.
bool Conversation::upsert(const ParvoxMessage& message)
{
    remember(message.id);
    const auto noteFailure = [&message](const ParvoxMessage* before) {
        // Logs a failure once, on the change to that status, and not for messages from the lead.
        if (!message.fromLead() && message.status == QLatin1String("failed") && (!before || before->status != message.status))
            Diag::log(QStringLiteral("Message en échec (%1) : %2").arg(message.id, message.error.value_or(QString())));
    };
    for (ParvoxMessage& existing : m_messages) {
        if (existing.id == message.id) {
            if (existing == message)
                return false;
            // Has to run before the assignment below, which overwrites the old status it compares
            // with.
            noteFailure(&existing);
            existing = message;
            return true;
        }
    }
    noteFailure(nullptr);
    m_messages.append(message);
    dropBeyondBounds(message.channel_id);
    return true;
}

void Conversation::remember(const QString& id)
{
    // Keeps each id once in m_knownOrder; a duplicate there would later evict an id from m_known
    // too early.
    if (m_known.contains(id))
        return;
    m_known.insert(id);
    m_knownOrder.append(id);
    // The ids first seen go first; seeing an id again does not renew its place. The ids are kept
    // apart from the rows, so a message dropped from the list can still be recognised.
    while (m_knownOrder.size() > maxKnownIds)
        m_known.remove(m_knownOrder.takeFirst());
}

// A server that streams messages without end must not grow the app without end: past what a
// channel can show, its oldest go, and so do the oldest of all past the total.
void Conversation::dropBeyondBounds(const std::optional<QString>& channel)
{
    // Oldest means earliest in the list, not by date. Messages without a channel are counted as a
    // group of their own. At most one row of the channel goes, matching the single append before
    // the call.
    qsizetype inChannel = 0;
    qsizetype oldest = -1;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].channel_id != channel)
            continue;
        if (oldest < 0)
            oldest = i;
        ++inChannel;
    }
    if (inChannel > maxMessagesPerChannel)
        m_messages.removeAt(oldest);
    while (m_messages.size() > maxMessages)
        m_messages.removeFirst();
}

// Takes in a fetched list. With speakNew false, as on the first load, the messages become known
// without being spoken or marking a channel, so old history is not read out.
void Conversation::merge(const QList<ParvoxMessage>& messages, bool speakNew)
{
    QList<ParvoxMessage> fresh;
    bool changed = false;
    for (const ParvoxMessage& message : messages) {
        if (!m_known.contains(message.id) && message.fromLead()) {
            if (isCurrent(message))
                fresh.append(message);
            else if (speakNew)
                markNews(message);
        }
        // upsert stands on the left so that it runs for every message; with changed first, the
        // short circuit would skip all rows after the first change.
        changed = upsert(message) || changed;
    }
    if (changed)
        emit messagesChanged();
    if (speakNew && !fresh.isEmpty())
        speak(fresh.last()); // one answer read aloud, the newest: older ones wait in the list
}

void Conversation::speak(const ParvoxMessage& message)
{
    if (muted() || message.text.trimmed().isEmpty())
        return;
    if (m_phase == Phase::recording)
        return; // never over the user's own voice; the row is there to replay it
    if (m_phase == Phase::busy) {
        // Holds a single reply: a second one arriving during the same upload replaces the first,
        // which stays in the list.
        m_deferred = message; // read once the note is sent
        return;
    }
    Diag::log(QStringLiteral("Réponse lue : %1").arg(message.id));
    readAloud(message.text);
}

void Conversation::readAloud(const QString& text)
{
    // The number ties the completion to its utterance. If utterance 5 is replaced by 6, the late
    // completion of 5 finds m_speech at 6 and does not end the phase that 6 is using.
    const quint64 utterance = ++m_speech;
    // Set before the speaker starts, so that even a completion run inside speak finds the phase it
    // has to clear.
    setPhase(Phase::leadSpeaking);
    QPointer<Conversation> self(this);
    m_speaker.speak(text, [self, utterance] {
        if (self && self->m_speech == utterance && self->m_phase == Phase::leadSpeaking)
            self->setPhase(Phase::idle);
    });
}

void Conversation::replay(const QString& messageId)
{
    for (const ParvoxMessage& message : m_messages) {
        if (message.id != messageId)
            continue;
        // Goes straight to readAloud, so a reply the user asks for is spoken even while muted.
        if (m_phase != Phase::recording && m_phase != Phase::busy)
            readAloud(message.text);
        return;
    }
}

// --- talking ----------------------------------------------------------------------------

void Conversation::startTalking()
{
    // Speech under way is no obstacle, since it is cut off below; a recording or an upload is.
    if (!m_api || m_phase == Phase::recording || m_phase == Phase::busy)
        return;
    ensureLive();
    // A new note cuts the agent off.
    ++m_speech;
    m_speaker.stop();
    setNotice({});
    if (std::optional<QString> problem = m_recorder.start()) {
        Diag::log(QStringLiteral("Micro indisponible : %1").arg(*problem));
        setNotice(*problem);
        // The phase may still be leadSpeaking, and the utterance cut off above can no longer reset
        // it because the counter has moved on.
        setPhase(Phase::idle);
        return;
    }
    Diag::log(QStringLiteral("Enregistrement commencé"));
    setPhase(Phase::recording);
}

void Conversation::stopTalking()
{
    // The recorder's limit may already have sent the note, in which case the release does nothing.
    if (m_phase != Phase::recording)
        return;
    sendRecording();
}

void Conversation::sendRecording()
{
    // No future means the recording was too short to send.
    std::optional<QFuture<std::optional<QByteArray>>> encoding = m_recorder.finish();
    if (!encoding) {
        setPhase(Phase::idle);
        setNotice(Recorder::tooShortText());
        return;
    }
    // Busy from the release: the encoder's last frames, then the POST.
    setPhase(Phase::busy);
    doSendNote(std::move(*encoding), m_recorder.seconds());
}

QCoro::Task<> Conversation::doSendNote(QFuture<std::optional<QByteArray>> encoding, double seconds)
{
    QPointer<Conversation> self(this);
    std::optional<QByteArray> note = co_await encoding;
    // Members may be touched only after this test, as the window for destruction is the whole
    // encoding.
    if (!self)
        co_return;
    if (!note) {
        setPhase(Phase::idle);
        setNotice(QStringLiteral("L’enregistrement n’a pas pu être encodé."));
        co_return;
    }
    Diag::log(QStringLiteral("Note vocale : %1 s, %2 octets").arg(seconds, 0, 'f', 1).arg(note->size()));
    // Kept before the upload starts, so that a failed send leaves the audio for retrySend. A
    // successful send clears it.
    setPending(std::move(note));
    doSend(std::nullopt, m_pending);
}

void Conversation::cancelTalking()
{
    if (m_phase != Phase::recording)
        return;
    m_recorder.cancel();
    setPhase(Phase::idle);
}

void Conversation::retrySend()
{
    if (m_phase == Phase::busy || m_phase == Phase::recording)
        return;
    // A kept recording goes before a kept text; when both are held, the text needs another call
    // once the recording has been sent.
    if (m_pending)
        doSend(std::nullopt, m_pending);
    else if (m_pendingText)
        sendText(*m_pendingText);
}

void Conversation::sendText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A second tap on the same text while it is on its way is ignored, compared after trimming; a
    // different text may go out meanwhile.
    if (!m_api || trimmed.isEmpty() || m_sendingText == trimmed)
        return;
    doSend(trimmed, std::nullopt);
}

void Conversation::retryTurn(const QString& messageId)
{
    // Tested here because doRetryTurn dereferences m_api without a check of its own.
    if (m_api)
        doRetryTurn(messageId);
}

// --- actions on the server --------------------------------------------------------------

void Conversation::refresh()
{
    if (!m_api)
        return;
    ensureLive();
    doRefresh();
}

void Conversation::selectChannel(const QString& id)
{
    if (m_current == id)
        return;
    m_news.remove(id);
    QSettings settings;
    Channels::select(settings, id);
    // Read back from the settings rather than taken from the argument; if they name no current
    // channel, the previous one stays.
    if (const auto current = Channels::current(settings))
        m_current = current->id;
    emit channelsChanged();
    // The stored rows are the same, but messages() filters them by m_current, so the visible list
    // differs.
    emit messagesChanged();
    ensureLive();
    if (m_events.state() != EventStream::State::open)
        doFetchMessages();
}

void Conversation::muteFor(int minutes)
{
    doMute(true, minutes);
}

void Conversation::unmute()
{
    doMute(false, std::nullopt);
}

void Conversation::applyMute(const ParvoxAPI::MuteState& state)
{
    m_muted = state.muted;
    m_mutedUntil = state.until();
    MuteSetting::save(m_muted, m_mutedUntil);
    // Asks muted() and not m_muted, so a mute that has already run out does not cut off speech.
    if (muted())
        m_speaker.stop();
    emit muteChanged();
}

void Conversation::applyChannels(const QList<ParvoxChannel>& channels)
{
    QSettings settings;
    Channels::save(settings, channels);
    m_channels = Channels::list(settings);
    const auto current = Channels::current(settings);
    // Unlike in selectChannel, the selection becomes empty when the saved channels leave no
    // current one.
    m_current = current ? std::optional(current->id) : std::nullopt;
    emit channelsChanged();
    emit messagesChanged();
}

// The caller must have checked that m_api is set. Channels come first, because m_current decides
// which fetched messages are read aloud and which mark news. The error is cleared only once all
// three requests have succeeded.
QCoro::Task<> Conversation::doRefresh()
{
    const Call call(this);
    QPointer<Conversation> self(this);
    // Copied: a new pairing may replace it meanwhile, and what comes back for another is dropped.
    const ParvoxAPI api = *m_api;
    try {
        if (!co_await takeChannels(api))
            co_return;
        if (!co_await takeMessages(api))
            co_return;
        const ParvoxAPI::MuteState state = co_await api.me();
        if (!self || m_api != api)
            co_return;
        applyMute(state);
        setError({});
    } catch (...) {
        if (self && m_api == api)
            fail(std::current_exception());
    }
}

// Handles its own errors, so a caller awaiting it does not see a failed fetch as an exception.
QCoro::Task<> Conversation::doFetchMessages()
{
    if (!m_api)
        co_return;
    const Call call(this);
    QPointer<Conversation> self(this);
    const ParvoxAPI api = *m_api;
    try {
        co_await takeMessages(api);
    } catch (...) {
        if (self && m_api == api)
            fail(std::current_exception());
    }
}

QCoro::Task<> Conversation::doFetchChannels()
{
    if (!m_api)
        co_return;
    const Call call(this);
    QPointer<Conversation> self(this);
    const ParvoxAPI api = *m_api;
    try {
        co_await takeChannels(api);
    } catch (...) {
        if (self && m_api == api)
            fail(std::current_exception());
    }
}

QCoro::Task<bool> Conversation::takeChannels(ParvoxAPI api)
{
    QPointer<Conversation> self(this);
    const QList<ParvoxChannel> channels = co_await api.channels();
    // The order matters: m_api is a member and may be read only once self is known to be alive.
    // False tells the caller to stop there too.
    if (!self || m_api != api)
        co_return false;
    applyChannels(channels);
    co_return true;
}

QCoro::Task<bool> Conversation::takeMessages(ParvoxAPI api)
{
    QPointer<Conversation> self(this);
    const QList<ParvoxMessage> list = co_await api.messages();
    if (!self || m_api != api)
        co_return false;
    // m_loaded is still false for the first list, which makes merge take it in silently; it is set
    // only afterwards.
    merge(list, m_loaded);
    m_loaded = true;
    co_return true;
}

// Callers give either a text or a recording. A recording makes the phase busy, while a text is
// tracked in m_sendingText and leaves the phase alone.
QCoro::Task<> Conversation::doSend(std::optional<QString> text, std::optional<QByteArray> audio)
{
    if (!m_api)
        co_return;
    const Call call(this);
    QPointer<Conversation> self(this);
    const ParvoxAPI api = *m_api;
    // Fixed at the start, so choosing another channel during the upload does not redirect the
    // message.
    const std::optional<QString> channel = m_current;
    const bool voice = audio.has_value();
    if (voice)
        setPhase(Phase::busy);
    else
        m_sendingText = text;
    ensureLive();
    try {
        const ParvoxMessage sent = co_await api.sendMessage(text, audio, channel);
        if (!self || m_api != api)
            co_return;
        if (voice) {
            setPending(std::nullopt);
            endNote();
        } else {
            m_sendingText.reset();
            setPendingText(std::nullopt);
            emit textSent(*text);
        }
        setError({});
        // The live stream may have delivered the same message already; matching by id avoids a
        // second row.
        if (upsert(sent))
            emit messagesChanged();
        // Without an open stream, a fetch has to bring the rest. Its failure is reported on its
        // own and does not reach the catch below, where the sent item would be offered for
        // resending.
        if (m_events.state() != EventStream::State::open)
            co_await doFetchMessages();
    } catch (...) {
        if (!self || m_api != api)
            co_return;
        Diag::log(QStringLiteral("Envoi refusé : %1").arg(errorText(std::current_exception())));
        if (voice) {
            // Needed on failure as well: it ends the busy phase and lets a reply deferred during
            // the upload be read.
            endNote();
            fail(std::current_exception(), QStringLiteral("L’enregistrement est gardé : touchez « Renvoyer »."));
        } else {
            m_sendingText.reset();
            setPendingText(text);
            fail(std::current_exception(), QStringLiteral("Le texte est gardé : touchez « Renvoyer »."));
        }
    }
}

void Conversation::endNote()
{
    // Idle must come first, or speak would find the phase busy and defer the same reply again.
    // Going through speak also applies a mute set in the meantime.
    setPhase(Phase::idle);
    if (std::optional<ParvoxMessage> reply = std::exchange(m_deferred, std::nullopt))
        speak(*reply);
}

// Takes the id by value, because the coroutine can outlive the string its caller passed by
// reference.
QCoro::Task<> Conversation::doRetryTurn(QString messageId)
{
    const Call call(this);
    QPointer<Conversation> self(this);
    const ParvoxAPI api = *m_api;
    ensureLive();
    try {
        const ParvoxMessage again = co_await api.retry(messageId);
        if (!self || m_api != api)
            co_return;
        Diag::log(QStringLiteral("Tour relancé : %1").arg(messageId));
        setError({});
        if (upsert(again))
            emit messagesChanged();
        if (m_events.state() != EventStream::State::open)
            co_await doFetchMessages();
    } catch (...) {
        if (self && m_api == api)
            fail(std::current_exception());
    }
}

QCoro::Task<> Conversation::doMute(bool muted, std::optional<int> minutes)
{
    if (!m_api)
        co_return;
    const Call call(this);
    QPointer<Conversation> self(this);
    const ParvoxAPI api = *m_api;
    ensureLive();
    try {
        const ParvoxAPI::MuteState state = co_await api.setMuted(muted, minutes);
        if (self && m_api == api) {
            // Applies the state the server answered with, not the one requested, so a failed call
            // leaves the mute as it was.
            applyMute(state);
            setError({});
        }
    } catch (...) {
        if (self && m_api == api)
            fail(std::current_exception());
    }
}
