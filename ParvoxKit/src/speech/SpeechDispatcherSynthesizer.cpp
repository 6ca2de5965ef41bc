/*
 * Numbers each text as an utterance and queues a job for one worker thread, which connects, sets
 * language, voice and rate, and hands the text over. The service names it by a message id, and end
 * or cancel events are mapped back through that id. An utterance stays in tracked until an event,
 * a failed call, the deadline or stopSpeaking takes it out through report, so the observer hears
 * of it at most once. All of this state lives in Shared, which the worker co-owns and can
 * therefore outlast the synthesizer.
 */
#include "SpeechDispatcherSynthesizer.h"

#include "SpawnedSpeechService.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <libspeechd.h>

namespace ParvoxKit {

using Clock = std::chrono::steady_clock;
using Utterance = SpeechSynthesizer::Utterance;

// State shared by the GUI thread (speak, stop, deadlines), the worker thread (every call to
// libspeechd) and libspeechd's event thread (end and cancel events). The worker keeps it alive
// after the synthesizer is gone if a call to a hung service still holds it.
struct SpeechDispatcherSynthesizer::Shared {
    QByteArray clientName;
    // Lets ensureConnected put a reference into the registry that does not keep the state alive.
    std::weak_ptr<Shared> self;

    std::mutex mutex; // everything up to the observer
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool quitting = false;
    Utterance lastUtterance = 0;
    std::set<Utterance> tracked;             // spoken for and not yet reported
    std::map<size_t, Utterance> byMessageId; // handed to the service
    std::map<size_t, bool> earlyEvents;      // ended (true: cancelled) before we knew the id

    std::mutex observerMutex; // held while notifying, so setObserver waits for a notification under way
    Observer* observer = nullptr;

    std::thread worker;
    std::thread::id workerId;
    // Fulfilled as the worker ends, which gives the destructor a wait with a time limit; joining a
    // thread has none.
    std::promise<void> exited;

    // Worker only.
    SpawnedSpeechService spawned; // the service we started, if we had to
    SPDConnection* connection = nullptr;
    size_t clientId = 0;
    // When the last attempt to connect failed; empty after a success.
    std::optional<Clock::time_point> failedAt;

    bool isTracked(Utterance u)
    {
        std::lock_guard lock(mutex);
        return tracked.count(u) != 0;
    }

    bool isHandedOver(Utterance u)
    {
        std::lock_guard lock(mutex);
        for (const auto& [id, utterance] : byMessageId)
            if (utterance == u)
                return true;
        return false;
    }

    // Each utterance is reported once, whoever reports it first.
    void report(Utterance u, bool cancelled)
    {
        {
            std::lock_guard lock(mutex);
            // The erase under the lock decides who reports: of two threads arriving with the same
            // utterance, the second erases nothing and returns.
            if (tracked.erase(u) == 0)
                return;
            std::erase_if(byMessageId, [u](const auto& entry) { return entry.second == u; });
        }
        // The state mutex is free again by now, so an observer may call isSpeaking from its
        // notification. It must not call setObserver or stopSpeaking there, as both can need
        // observerMutex, which this thread holds.
        std::lock_guard lock(observerMutex);
        if (!observer)
            return;
        if (cancelled)
            observer->utteranceCancelled(u);
        else
            observer->utteranceFinished(u);
    }

    void onServiceEvent(size_t messageId, bool cancelled)
    {
        Utterance u = 0;
        {
            std::lock_guard lock(mutex);
            const auto it = byMessageId.find(messageId);
            if (it == byMessageId.end()) {
                // Events for utterances already reported also land here, since report removed
                // their ids, and nobody collects them. The limit keeps them from piling up.
                if (earlyEvents.size() > 64)
                    earlyEvents.clear();
                earlyEvents[messageId] = cancelled;
                return;
            }
            u = it->second;
        }
        report(u, cancelled);
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex);
            // A job refused here is destroyed unrun, and so is a promise it alone holds; voices()
            // relies on that to stop waiting.
            if (quitting)
                return;
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void run();
    bool ensureConnected();
    SPDConnection* open();
    SPDConnection* spawnAndOpen();
    void disconnect();
    void say(Utterance u, const QByteArray& text, const QByteArray& language, const QByteArray& voice, int rate);
    QList<SpeechVoice> listVoices();
};

namespace {

// libspeechd's callbacks carry no user data: they find their synthesizer by client id.
std::mutex registryMutex;
std::map<size_t, std::weak_ptr<SpeechDispatcherSynthesizer::Shared>>& registry()
{
    static std::map<size_t, std::weak_ptr<SpeechDispatcherSynthesizer::Shared>> map;
    return map;
}

void onEvent(size_t messageId, size_t clientId, SPDNotificationType type)
{
    if (type != SPD_EVENT_END && type != SPD_EVENT_CANCEL)
        return;
    // The strong reference keeps the state alive during the call, and the registry lock is
    // released before onServiceEvent takes the state mutex.
    std::shared_ptr<SpeechDispatcherSynthesizer::Shared> shared;
    {
        std::lock_guard lock(registryMutex);
        const auto it = registry().find(clientId);
        if (it != registry().end())
            shared = it->second.lock();
    }
    if (shared)
        shared->onServiceEvent(messageId, type == SPD_EVENT_CANCEL);
}

} // namespace

void SpeechDispatcherSynthesizer::Shared::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return quitting || !jobs.empty(); });
            // Quitting is tested before the queue, so jobs still waiting are not run.
            if (quitting)
                break;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        // Run without the lock, because jobs take the mutex themselves and may block for seconds
        // in the service.
        job();
    }
    disconnect();
}

bool SpeechDispatcherSynthesizer::Shared::ensureConnected()
{
    if (connection)
        return true;
    // After a failure, an attempt 9999 ms later is still refused and one at 10000 ms goes ahead.
    if (failedAt && Clock::now() - *failedAt < std::chrono::milliseconds(reconnectDelayMs))
        return false;
    // The service starts on demand, as desktop readers expect, but as ours to stop.
    SPDConnection* c = open();
    if (!c)
        c = spawnAndOpen();
    if (!c) {
        failedAt = Clock::now();
        return false;
    }
    // The handlers are in place before the notifications are switched on.
    c->callback_end = onEvent;
    c->callback_cancel = onEvent;
    spd_set_notification_on(c, SPD_END);
    spd_set_notification_on(c, SPD_CANCEL);
    const int id = spd_get_client_id(c);
    if (id < 0) {
        spd_close(c);
        spawned.stop();
        failedAt = Clock::now();
        return false;
    }
    connection = c;
    clientId = size_t(id);
    failedAt.reset();
    std::lock_guard lock(registryMutex);
    // Registered before ensureConnected returns, hence before any text is sent, so that onEvent
    // can find this state for the first message.
    registry()[clientId] = self;
    return true;
}

SPDConnection* SpeechDispatcherSynthesizer::Shared::open()
{
    char* error = nullptr;
    // Threaded mode gives libspeechd the thread that delivers its events. The 0 turns its
    // autospawn off, leaving that to spawnAndOpen.
    SPDConnection* c = spd_open2(clientName.constData(), "speaker", nullptr, SPD_MODE_THREADED, nullptr, 0, &error);
    free(error);
    return c;
}

SPDConnection* SpeechDispatcherSynthesizer::Shared::spawnAndOpen()
{
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    free(error);
    QByteArray socketPath;
    if (address && address->method == SPD_METHOD_UNIX_SOCKET && address->unix_socket_name)
        socketPath = address->unix_socket_name;
    if (address)
        SPDConnectionAddress__free(address);
    // Only a unix socket address can be served by a child of ours; with any other kind the
    // connection simply fails.
    if (socketPath.isEmpty() || !spawned.start(socketPath))
        return nullptr;
    // Wait for it to listen, or to give up (a socket it cannot make, a broken configuration).
    const auto deadline = Clock::now() + std::chrono::milliseconds(serviceTimeoutMs - 1000);
    // The 4000 ms allowed here leave one second of an utterance's 5000 ms for the rest. A child
    // that exits early ends the wait at once.
    while (Clock::now() < deadline && spawned.isRunning()) {
        if (SPDConnection* c = open())
            return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(mutex);
        // The destructor waits a limited time for the worker, so the loop must notice quitting
        // between attempts.
        if (quitting)
            break;
    }
    spawned.stop();
    return nullptr;
}

void SpeechDispatcherSynthesizer::Shared::disconnect()
{
    if (connection) {
        {
            std::lock_guard lock(registryMutex);
            // Unregistered before closing, so a late event finds no state to act on.
            registry().erase(clientId);
        }
        spd_close(connection);
        connection = nullptr;
    }
    spawned.stop();
}

void SpeechDispatcherSynthesizer::Shared::say(Utterance u, const QByteArray& text, const QByteArray& language,
                                              const QByteArray& voice, int rate)
{
    if (!isTracked(u))
        return; // stopped or given up before its turn
    if (!ensureConnected()) {
        report(u, true);
        return;
    }
    // A refusal is treated as a lost connection. disconnect leaves failedAt empty, so the next
    // utterance tries again without the reconnect delay.
    if (spd_set_language(connection, language.constData()) < 0) {
        disconnect();
        report(u, true);
        return;
    }
    if (!voice.isEmpty())
        spd_set_synthesis_voice(connection, voice.constData());
    spd_set_voice_rate(connection, rate);
    // Connecting can take seconds, and stopSpeaking or the deadline may have reported the
    // utterance in the meantime.
    if (!isTracked(u))
        return;
    const int messageId = spd_say(connection, SPD_TEXT, text.constData());
    if (messageId < 0) {
        disconnect(); // the service went away; the next utterance connects again
        report(u, true);
        return;
    }
    std::optional<bool> endedEarly;
    bool kept = false;
    {
        // One lock covers the check, the new id and the early events. Were it released in between,
        // an event could arrive after the lookup but before the id was known, and the end would be
        // missed.
        std::lock_guard lock(mutex);
        kept = tracked.count(u) != 0;
        if (kept) {
            byMessageId[size_t(messageId)] = u;
            const auto it = earlyEvents.find(size_t(messageId));
            if (it != earlyEvents.end()) {
                endedEarly = it->second;
                earlyEvents.erase(it);
            }
        }
    }
    // Both branches run outside the lock, because report takes the same mutex.
    if (!kept)
        spd_cancel(connection); // stopped while it was being handed over
    else if (endedEarly)
        report(u, *endedEarly);
}

QList<SpeechVoice> SpeechDispatcherSynthesizer::Shared::listVoices()
{
    QList<SpeechVoice> result;
    if (!ensureConnected())
        return result;
    SPDVoice** voices = spd_list_synthesis_voices(connection);
    // The list ends with a null pointer, and a null list gives an empty result.
    for (int i = 0; voices && voices[i]; ++i)
        result.append({QString::fromUtf8(voices[i]->name), QString::fromUtf8(voices[i]->language),
                       SpeechVoice::Quality::unknown});
    free_spd_voices(voices);
    return result;
}

SpeechDispatcherSynthesizer::SpeechDispatcherSynthesizer(const QString& clientName)
    : m_shared(std::make_shared<Shared>()), m_timers(std::make_unique<QObject>())
{
    m_shared->clientName = clientName.toUtf8();
    m_shared->self = m_shared;
    auto shared = m_shared;
    // The thread's own copy of the pointer keeps the state alive until run() returns, even if the
    // synthesizer has gone.
    m_shared->worker = std::thread([shared] {
        shared->run();
        shared->exited.set_value();
    });
    m_shared->workerId = m_shared->worker.get_id();
}

SpeechDispatcherSynthesizer::~SpeechDispatcherSynthesizer()
{
    // Returns only when a notification under way has finished; after that no observer is called.
    setObserver(nullptr);
    auto exited = m_shared->exited.get_future();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->quitting = true;
        // Dropping the jobs releases a caller waiting in voices(), and clearing tracked turns a
        // later report into a no-op.
        m_shared->jobs.clear();
        m_shared->tracked.clear();
    }
    m_shared->wake.notify_all();
    // A worker stuck in a call to a hung service is left to finish on its own; the wait covers
    // stopping a service we started that ignores SIGTERM.
    if (exited.wait_for(std::chrono::milliseconds(SpawnedSpeechService::stopGraceMs + 1000)) == std::future_status::ready)
        m_shared->worker.join();
    else
        m_shared->worker.detach();
}

void SpeechDispatcherSynthesizer::setObserver(Observer* observer)
{
    std::lock_guard lock(m_shared->observerMutex);
    m_shared->observer = observer;
}

SpeechSynthesizer::Utterance SpeechDispatcherSynthesizer::speak(const QString& text, const QString& language,
                                                                const std::optional<SpeechVoice>& voice, float rate)
{
    Utterance u = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        u = ++m_shared->lastUtterance;
        // Tracked before the job is posted, since say() drops an utterance it does not find there.
        // Numbers start at 1, which leaves 0 free to mean none.
        m_shared->tracked.insert(u);
    }
    // A raw pointer on purpose: a shared one in a job would sit in the queue of the very state it
    // keeps alive, a cycle.
    auto* shared = m_shared.get();
    const QByteArray utf8 = text.toUtf8(), lang = language.toUtf8(), name = voice ? voice->name.toUtf8() : QByteArray();
    const int serviceRateValue = serviceRate(rate);
    // Jobs run on the worker, which holds the shared state alive.
    m_shared->post([shared, u, utf8, lang, name, serviceRateValue] { shared->say(u, utf8, lang, name, serviceRateValue); });
    std::weak_ptr<Shared> weak = m_shared;
    QTimer::singleShot(serviceTimeoutMs, m_timers.get(), [weak, u] {
        // The deadline covers the wait in the queue and the connection. Once the text is handed
        // over it may be spoken for longer than that.
        if (auto s = weak.lock(); s && s->isTracked(u) && !s->isHandedOver(u))
            s->report(u, true);
    });
    return u;
}

void SpeechDispatcherSynthesizer::stopSpeaking()
{
    std::set<Utterance> cutOff;
    {
        std::lock_guard lock(m_shared->mutex);
        // Copied because report locks the mutex itself and erases from tracked.
        cutOff = m_shared->tracked;
    }
    if (cutOff.empty())
        return;
    // Reported here rather than from the service's cancel events: a hung service never sends them.
    for (Utterance u : cutOff)
        m_shared->report(u, true);
    auto* shared = m_shared.get();
    // Queued ahead of any later speak's job, so the cancel reaches older text and not the next
    // one. Text being handed over right now is caught by say() itself.
    m_shared->post([shared] {
        if (shared->connection)
            spd_cancel(shared->connection);
    });
}

bool SpeechDispatcherSynthesizer::isSpeaking() const
{
    std::lock_guard lock(m_shared->mutex);
    return !m_shared->tracked.empty();
}

QList<SpeechVoice> SpeechDispatcherSynthesizer::voices()
{
    // On the worker, waiting for a posted job would block the one thread that could run it.
    if (std::this_thread::get_id() == m_shared->workerId)
        return m_shared->listVoices();
    // Shared because std::function needs a copyable job, and because the job may still set the
    // value after the caller has timed out.
    auto promise = std::make_shared<std::promise<QList<SpeechVoice>>>();
    auto future = promise->get_future();
    auto* shared = m_shared.get();
    m_shared->post([shared, promise] { promise->set_value(shared->listVoices()); });
    if (future.wait_for(std::chrono::milliseconds(serviceTimeoutMs)) != std::future_status::ready)
        return {};
    try {
        return future.get();
    } catch (const std::future_error&) { // the job was dropped: the synthesizer is going away
        return {};
    }
}

std::optional<SpeechVoice> SpeechDispatcherSynthesizer::voiceForLanguage(const QString&)
{
    return std::nullopt;
}

int SpeechDispatcherSynthesizer::serviceRate(double rate)
{
    if (!std::isfinite(rate))
        return 0;
    // A rate of 0.25 gives −50; 1.2 would give 140 and is held at 100.
    return int(std::lround(std::clamp((rate - 0.5) * 200, -100.0, 100.0)));
}

} // namespace ParvoxKit
