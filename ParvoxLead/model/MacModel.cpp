#include "MacModel.h"

#include "AppSettings.h"
#include "ControlClient.h"
#include "ControlToken.h"
#include "PortOwner.h"
#include "ProcessServerLauncher.h"
#include "ProcessToolRunner.h"
#include "Supervisor.h"
#include "SupervisorReadyPipe.h"
#include "Tailnet.h"
#include "XdgLoginItem.h"

#include "Bundle.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <chrono>

namespace ParvoxLead {

namespace {

// A monotonic pause that lands on time: a coarse timer may fire 5 % early. A ready line from the
// server ends it at once.
QCoro::Task<> pause(qint64 ms, SupervisorReadyPipe* wake = nullptr)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(int(ms));
    if (wake)
        QObject::connect(wake, &SupervisorReadyPipe::ready, &timer, [&timer] { timer.start(0); });
    co_await qCoro(timer).waitForTimeout();
}

const QString kServerMissing = QStringLiteral("Serveur absent de l’app (build sans la phase « Embarquer le serveur »).");
const QString kServerNotStarting = QStringLiteral("Le serveur ne démarre pas.");
const QString kServerRestarting = QStringLiteral("Serveur arrêté, relance…");
const QString kServerImporting = QStringLiteral("Mise à jour des données du serveur…");

// The stream is opened before the first fetch; a server that does not answer it in this time
// is fetched from anyway.
constexpr auto kEventsOpenWait = std::chrono::milliseconds(3000);

} // namespace

MacModel::MacModel(QObject* parent)
    : MacModel(Options{}, parent)
{
}

MacModel::MacModel(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    m_loginItem = m_options.loginItem ? m_options.loginItem : std::make_shared<XdgLoginItem>();
    m_toolRunner = m_options.toolRunner ? m_options.toolRunner : std::make_shared<ProcessToolRunner>();
    m_launcher = m_options.launcher ? m_options.launcher : std::make_shared<ProcessServerLauncher>();
    m_openAtLogin = m_loginItem->isEnabled();
    m_env = EnvConfig::build(m_options.environment);
    m_configProblems = EnvConfig::problems(m_env);
    EnvConfig::dropUnusable(m_env);
    ControlToken::ensure(m_env, m_options.environment);
    m_client = std::make_unique<ControlClient>(
        *m_network, [this] { return baseURL(); },
        [this] { return m_env.value(QLatin1String(ControlToken::key)); },
        [this] { return controlGuard(); });
    if (m_options.autoStart)
        QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

MacModel::~MacModel() = default;

// --- published properties: each setter compares before it announces ---

#define PARVOX_SETTER(Name, member, signal)   \
    void MacModel::Name(decltype(member) value) \
    {                                         \
        if (member == value)                  \
            return;                           \
        member = std::move(value);            \
        emit signal();                        \
        emit changed();                       \
    }

PARVOX_SETTER(setState, m_state, stateChanged)
PARVOX_SETTER(setChannels, m_channels, channelsChanged)
PARVOX_SETTER(setBots, m_bots, botsChanged)
PARVOX_SETTER(setBotsError, m_botsError, botsErrorChanged)
PARVOX_SETTER(setPairing, m_pairing, pairingChanged)
PARVOX_SETTER(setOpenAtLogin, m_openAtLogin, openAtLoginChanged)
PARVOX_SETTER(setTailnetURL, m_tailnetURL, tailnetURLChanged)
#undef PARVOX_SETTER

void MacModel::setError(ErrorSource source, std::optional<QString> value)
{
    ErrorSlot& slot = m_errors[size_t(source)];
    if (value)
        slot.stamp = ++m_errorClock; // said again, it is the newest failure again
    slot.text = std::move(value);
    showNewestError();
}

void MacModel::dismissShownErrors()
{
    // A channels fetch that succeeds clears what `error` shows, an earlier unrelated failure
    // included; each source still clears its own record, and a failure said again shows again.
    m_errorsDismissedAt = m_errorClock;
    showNewestError();
}

void MacModel::showNewestError()
{
    std::optional<QString> shown;
    quint64 newest = m_errorsDismissedAt;
    for (const ErrorSlot& each : m_errors) {
        if (each.text && each.stamp > newest) {
            newest = each.stamp;
            shown = each.text;
        }
    }
    if (shown == m_error)
        return;
    m_error = std::move(shown);
    emit errorChanged();
    emit changed();
}

void MacModel::setDevices(QList<Device> value, ListChange change)
{
    if (change.kind == ListChange::Kind::reset && m_devices == value)
        return;
    m_devices = std::move(value);
    m_devicesChange = change;
    emit devicesChanged();
    emit changed();
    m_devicesChange = {};
}

QString MacModel::stateText() const
{
    QString text = m_state.statusText();
    for (const QString& problem : m_configProblems)
        text += u'\n' + problem;
    return text;
}

// --- start sequence and supervision ---

QCoro::Task<> MacModel::start()
{
    QPointer<MacModel> self(this);
    co_await startSequence();
    // However the start ended (a server that never came, a port refused), the commands that
    // waited for it are judged now, on what the model knows.
    if (self && !std::exchange(m_firstRefreshDone, true))
        m_firstRefreshWaiters.wakeAll(this);
}

QCoro::Task<> MacModel::startSequence()
{
    QPointer<MacModel> self(this);
    try {
        forgetListener(); // a new start may find another server process
        ControlClient::Health health = co_await m_client->health();
        if (!self)
            co_return;
        if (health != ControlClient::Health::down) {
            if (const auto refusal = refusalOfListener()) {
                setState(ServerState::stopped(*refusal));
                co_return;
            }
            // Someone else's start of the same server, still bringing in old data.
            while (health == ControlClient::Health::importing) {
                setState(ServerState::checking(kServerImporting));
                co_await pause(m_options.lateServerProbeMs);
                if (!self)
                    co_return;
                health = co_await m_client->health();
                if (!self)
                    co_return;
            }
            if (health != ControlClient::Health::up) {
                setState(ServerState::stopped(kServerNotStarting));
                co_return;
            }
            m_serverFailure.reset();
            setError(ErrorSource::server, std::nullopt);
            setState(ServerState::external());
        } else {
            if (const auto refusal = EnvConfig::unusablePort(port())) {
                // Launching would only fail again every few seconds.
                setState(ServerState::stopped(*refusal));
                co_return;
            }
            co_await exposeOnTailnet();
            if (!self)
                co_return;
            co_await launchServer();
            if (!self)
                co_return;
            co_await waitForServer();
            if (!self)
                co_return;
        }
        if (m_state.isActive()) {
            // Opened before the first fetch: a change made between the two still arrives.
            listenForEvents(false);
            if (!m_listening && m_client->isListening()) {
                QTimer::singleShot(kEventsOpenWait, this, [this] { m_eventsWaiters.wakeAll(this); });
                co_await m_eventsWaiters.wait();
            }
            if (!self)
                co_return;
        }
        co_await refreshTask();
        if (!self)
            co_return;
        // The refresh of a server that is not there says only that it is unreachable.
        if (m_serverFailure && !m_state.isActive())
            setError(ErrorSource::server, m_serverFailure);
        if (!std::exchange(m_firstRefreshDone, true))
            m_firstRefreshWaiters.wakeAll(this);
        if (m_devices.isEmpty() && !m_pairing && m_state.kind() != ServerState::Case::checking)
            co_await newPairingTask();
    } catch (const std::exception& e) {
        if (self)
            setError(ErrorSource::server, errorText(e));
    }
}

QCoro::Task<> MacModel::exposeOnTailnet()
{
    QPointer<MacModel> self(this);
    Tailnet tailnet(*m_toolRunner, m_options.tailscaleCandidates.value_or(Tailnet::defaultCandidates()));
    const Tailnet::Result result = co_await tailnet.expose(m_env.value(QStringLiteral("PARVOX_PUBLIC_URL")), port());
    if (!self)
        co_return;
    setError(ErrorSource::tailnet, result.error);
    if (result.url) {
        m_env.insert(QStringLiteral("PARVOX_PUBLIC_URL"), *result.url);
        setTailnetURL(result.url);
    }
}

QCoro::Task<> MacModel::launchServer()
{
    QPointer<MacModel> self(this);
    m_readyPipe.clear(); // an earlier server's word says nothing of this launch
    const QString resources = m_options.resourcesDirectory.isEmpty() ? Bundle::resourcesDirectory()
                                                                      : m_options.resourcesDirectory;
    std::optional<ServerLaunch> launch = Supervisor::launchFor(resources);
    if (!launch) {
        setError(ErrorSource::server, kServerMissing);
        co_return;
    }
    ServerLaunch server = std::move(*launch);
    server.environment = Supervisor::serverEnvironment(m_options.environment, m_env, QCoreApplication::applicationPid(),
                                                       Bundle::info(resources));
    server.environment.insert(QLatin1String(Supervisor::failureFileKey), Supervisor::failureFilePath(m_options.environment));
    Supervisor::prepareCompileCache(server.environment);
    auto* readyPipe = new SupervisorReadyPipe(this);
    server.keptDescriptor = readyPipe->childDescriptor();
    if (server.keptDescriptor >= 0)
        server.environment.insert(QLatin1String(SupervisorReadyPipe::variable), QString::number(server.keptDescriptor));
    const QString log = Supervisor::logFilePath(m_options.environment);
    if (Supervisor::prepareLog(log))
        server.logFile = log;

    const ServerLauncher::Started started = co_await m_launcher->start(std::move(server), this);
    if (!self)
        co_return;
    readyPipe->closeChildEnd(); // the server's alone now: its end closing means it is gone
    if (!started.process) {
        readyPipe->deleteLater();
        setError(ErrorSource::server, QStringLiteral("Lancement du serveur : ") + started.failure);
        co_return;
    }
    QProcess* process = started.process;
    readyPipe->setParent(process);
    // Sent once per process, however it ends.
    connect(process, &QProcess::finished, this, [this] { serverExited(); });
    // An earlier launch's failure is over; why the last server stopped still holds.
    setError(ErrorSource::server, m_serverFailure);
    if (m_process && m_process != process)
        m_process->deleteLater();
    m_process = process;
    m_readyPipe = readyPipe;
}

QCoro::Task<> MacModel::waitForServer()
{
    QPointer<MacModel> self(this);
    const QPointer<QProcess> launched = m_process;
    ControlClient::Health health = ControlClient::Health::down;
    // The ready line cuts one pause short; a server that says it but does not answer is waited
    // for as one that never said anything.
    QPointer<SupervisorReadyPipe> readyPipe = m_readyPipe;
    bool hinted = false;
    for (int i = 0; i < Supervisor::healthProbes; ++i) {
        health = co_await m_client->health();
        if (!self)
            co_return;
        if (health == ControlClient::Health::up)
            break;
        if (health == ControlClient::Health::importing)
            setState(ServerState::checking(kServerImporting));
        if (!hinted && readyPipe && readyPipe->isReady()) {
            hinted = true;
            continue;
        }
        co_await pause(m_options.probePauseMs, hinted ? nullptr : readyPipe.data());
        if (!self)
            co_return;
        hinted = hinted || (readyPipe && readyPipe->isReady());
    }
    health = co_await m_client->health();
    if (!self)
        co_return;
    // A server still running past the bound is slow, not gone (a big import, a loaded machine):
    // it is adopted the moment it answers. Its exit ends the wait and restarts it.
    while (health != ControlClient::Health::up) {
        const bool running = launched && m_process == launched && launched->state() != QProcess::NotRunning;
        if (health == ControlClient::Health::importing && running)
            setState(ServerState::checking(kServerImporting));
        else
            setState(ServerState::stopped(m_error.value_or(kServerNotStarting)));
        if (!running)
            co_return;
        co_await pause(m_options.lateServerProbeMs);
        if (!self || m_process != launched)
            co_return;
        health = co_await m_client->health();
        if (!self || m_process != launched)
            co_return;
    }
    m_serverFailure.reset();
    setError(ErrorSource::server, std::nullopt);
    // A server that said it listens holds the port: no one else can listen on it then, so the
    // answer is its own (and the walk of the kernel's socket tables, tens of milliseconds on a
    // busy machine, is saved).
    if (readyPipe && readyPipe->isReady())
        m_listenerVerdict = PortOwner::Verdict::own;
    if (const auto refusal = m_listenerVerdict == PortOwner::Verdict::own ? std::nullopt : refusalOfListener())
        setState(ServerState::stopped(*refusal)); // someone else took the port before our server
    else
        setState(ServerState::embedded());
}

std::optional<QString> MacModel::refusalOfListener()
{
    const quint16 p = quint16(port());
    m_listenerVerdict = m_options.portOwner ? m_options.portOwner(p) : PortOwner::check(p);
    if (*m_listenerVerdict == PortOwner::Verdict::own)
        return std::nullopt;
    return PortOwner::refusal(*m_listenerVerdict, p);
}

std::optional<QString> MacModel::controlGuard()
{
    // The token goes to the user's own listener only; with none the call just fails.
    if (!m_listenerVerdict)
        refusalOfListener();
    const PortOwner::Verdict verdict = *m_listenerVerdict;
    if (verdict == PortOwner::Verdict::none) {
        forgetListener(); // whoever listens next is read again
        return std::nullopt;
    }
    if (verdict == PortOwner::Verdict::own)
        return std::nullopt;
    return PortOwner::refusal(verdict, quint16(port()));
}

QCoro::Task<> MacModel::serverExited()
{
    if (!m_process)
        co_return; // the user quit
    QPointer<MacModel> self(this);
    forgetListener();
    setState(ServerState::stopped(kServerRestarting));
    // Why it stopped, when the server could tell: shown beside the state until a start goes through.
    m_serverFailure = Supervisor::readFailure(Supervisor::failureFilePath(m_options.environment));
    setError(ErrorSource::server, m_serverFailure);
    co_await pause(m_options.restartDelayMs);
    if (!self || !m_process)
        co_return;
    co_await start();
}

QCoro::Task<> MacModel::listenForEvents(bool refreshOnOpen)
{
    QPointer<MacModel> self(this);
    // A new stream replaces the one before: the server may have been restarted under it.
    m_client->stopEvents();
    m_listening = false;
    m_eventSeq.reset();
    const quint64 generation = ++m_streamGeneration;
    const ControlClient::EventsEnd end = co_await m_client->listen(
        [this, refreshOnOpen] {
            m_listening = true;
            m_eventsWaiters.wakeAll(this);
            // A stream opened again may have missed changes: everything is fetched once.
            if (refreshOnOpen)
                scheduleRefresh();
        },
        [this](QString name, QJsonObject data) { eventArrived(name, data); });
    if (!self || generation != m_streamGeneration)
        co_return; // replaced, or stopped on purpose
    m_listening = false;
    // The server may be gone: whoever answers next is checked again.
    forgetListener();
    m_eventsWaiters.wakeAll(this);
    if (end != ControlClient::EventsEnd::ended || !m_state.isActive())
        co_return;
    // The server ended the stream while it runs (a reader too slow, say): open it again once
    // after a pause. A server that is gone refuses it, and its exit restarts it anyway.
    co_await pause(m_options.lateServerProbeMs);
    if (self && generation == m_streamGeneration && m_state.isActive())
        listenForEvents(true);
}

void MacModel::eventArrived(const QString& name, const QJsonObject& data)
{
    const QJsonValue seq = data.value(QLatin1String("seq"));
    if (name == QLatin1String("ready")) {
        if (seq.isDouble())
            m_eventSeq = qint64(seq.toDouble());
        return;
    }
    if (seq.isDouble()) {
        const qint64 number = qint64(seq.toDouble());
        const bool gap = m_eventSeq && number != *m_eventSeq + 1;
        m_eventSeq = number;
        if (gap) {
            // Something was missed: what the deltas say is no longer enough.
            scheduleRefresh();
            return;
        }
    }
    // A full fetch under way may answer from before this change: the change goes on top after it.
    if (m_fullRefreshes > 0) {
        m_heldEvents.append({name, data});
        return;
    }
    handleEvent(name, data);
}

void MacModel::handleEvent(const QString& name, const QJsonObject& data)
{
    if (name == QLatin1String("pairing")) {
        if (data.value(QLatin1String("reason")).toString() == QLatin1String("issued"))
            return; // a code of its own, or another instance's: nothing shown changes
        // Another instance's code may be the one used; an event without a date is about every code.
        const QString expires = data.value(QLatin1String("expires")).toString();
        if (m_pairing && (expires.isEmpty() || expires == m_pairing->expires))
            m_spentPairing = m_pairing->expires;
        // An older server says nothing of the device that used it: the fetch does.
        if (!data.contains(QLatin1String("seq")) || m_refreshRunning)
            scheduleRefresh();
        else if (m_spentPairing)
            replaceSpentPairing();
        return;
    }
    if (!applyDelta(name, data))
        scheduleRefresh();
}

bool MacModel::applyDelta(const QString& name, const QJsonObject& data)
{
    try {
        if (name == QLatin1String("devices")) {
            if (!data.value(QLatin1String("device")).isObject())
                return false;
            applyDevice(Device::fromJson(data.value(QLatin1String("device")).toObject()));
            return true;
        }
        if (name == QLatin1String("channels")) {
            if (!data.value(QLatin1String("channels")).isArray())
                return false;
            QList<Channel> channels;
            for (const QJsonValue& value : data.value(QLatin1String("channels")).toArray())
                channels.append(Channel::fromJson(value.toObject()));
            setChannels(std::move(channels));
            return true;
        }
        if (name == QLatin1String("bots")) {
            if (data.value(QLatin1String("error")).isString()) {
                setBotsError(data.value(QLatin1String("error")).toString());
                return true;
            }
            if (!data.value(QLatin1String("bots")).isArray())
                return false;
            QList<Bot> bots;
            for (const QJsonValue& value : data.value(QLatin1String("bots")).toArray())
                bots.append(Bot::fromJson(value.toObject()));
            setBots(std::move(bots));
            setBotsError(std::nullopt);
            return true;
        }
    } catch (const std::exception&) {
        return false; // an event that does not decode: the fetch says it right
    }
    return false;
}

void MacModel::applyDevice(const Device& device)
{
    qsizetype row = -1;
    for (qsizetype i = m_devices.size() - 1; i >= 0; --i) {
        if (m_devices[i].id == device.id) {
            row = i;
            break;
        }
    }
    QList<Device> next = m_devices;
    ListChange change;
    if (device.revoked_at) {
        if (row < 0)
            return;
        next.removeAt(row);
        change = {ListChange::Kind::removed, int(row)};
    } else if (row < 0) {
        next.append(device); // the server lists devices in the order they were paired
        change = {ListChange::Kind::inserted, int(next.size() - 1)};
    } else {
        if (next[row] == device)
            return;
        next[row] = device;
        change = {ListChange::Kind::updated, int(row)};
    }
    const bool hadDevices = !m_devices.isEmpty();
    setDevices(std::move(next), change);
    if (hadDevices != !m_devices.isEmpty())
        appSettings()->setValue(QLatin1String(hasDevicesKey), !m_devices.isEmpty());
}

void MacModel::scheduleRefresh()
{
    if (m_refreshRunning) {
        m_refreshPending = true;
        return;
    }
    runScheduledRefreshes();
}

QCoro::Task<> MacModel::runScheduledRefreshes()
{
    QPointer<MacModel> self(this);
    m_refreshRunning = true;
    do {
        m_refreshPending = false;
        co_await refreshTask();
        if (!self)
            co_return;
        if (m_spentPairing)
            co_await replaceSpentPairing();
        if (!self)
            co_return;
    } while (m_refreshPending);
    m_refreshRunning = false;
}

QCoro::Task<> MacModel::replaceSpentPairing()
{
    const QString spent = *std::exchange(m_spentPairing, std::nullopt);
    // "Nouveau QR" may have replaced it meanwhile.
    if (!m_pairing || m_pairing->expires != spent)
        co_return;
    QPointer<MacModel> self(this);
    if (m_devices.isEmpty())
        co_await newPairingTask();
    if (self && m_pairing && m_pairing->expires == spent) {
        m_pairingSpent = true;
        setPairing(std::nullopt);
    }
}

void MacModel::quit()
{
    ++m_streamGeneration;
    m_client->stopEvents();
    QProcess* process = m_process;
    m_process = nullptr;
    if (process) {
        // Not waited for, and not destroyed: QProcess's destructor would kill it outright.
        process->disconnect(this);
        process->setParent(nullptr);
        process->terminate();
    }
    if (m_options.terminateApplication)
        m_options.terminateApplication();
    else
        QCoreApplication::quit();
}

// --- control API actions ---

QCoro::Task<> MacModel::refreshTask()
{
    QPointer<MacModel> self(this);
    ++m_fullRefreshes;
    try {
        const QList<Device> all = co_await m_client->devices();
        if (!self)
            co_return;
        QList<Device> active;
        for (const Device& device : all) {
            if (!device.revoked_at)
                active.append(device);
        }
        setDevices(active);
        appSettings()->setValue(QLatin1String(hasDevicesKey), !m_devices.isEmpty());
        try {
            QList<Channel> channels = co_await m_client->channels();
            if (!self)
                co_return;
            setChannels(std::move(channels));
            m_errors[size_t(ErrorSource::action)].text.reset(); // shown or not, the dismissal below says it
            dismissShownErrors();
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            setError(ErrorSource::action, errorText(e));
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        setError(ErrorSource::action, errorText(e));
    }
    try {
        QList<Bot> bots = co_await m_client->bots();
        if (!self)
            co_return;
        setBots(std::move(bots));
        setBotsError(std::nullopt);
        if (!std::exchange(m_firstRefreshDone, true))
            m_firstRefreshWaiters.wakeAll(this);
    } catch (const std::exception& e) {
        if (self)
            setBotsError(errorText(e));
    }
    if (!self)
        co_return;
    // What arrived meanwhile is newer than, or the same as, what was fetched.
    if (--m_fullRefreshes == 0) {
        const auto held = std::exchange(m_heldEvents, {});
        for (const auto& [name, data] : held)
            handleEvent(name, data);
    }
}

// A ticket per action, served in the order taken: each waits for the one before to be done.
QCoro::Task<> MacModel::waitTurn()
{
    const quint64 mine = m_nextTurn++;
    while (m_servedTurn != mine)
        co_await m_turnWaiters.wait();
}

void MacModel::passTurn()
{
    ++m_servedTurn;
    m_turnWaiters.wakeAll(this);
}

QCoro::Task<> MacModel::waitForFirstRefresh()
{
    // The rules need the bots and devices: a command sent the moment the server is up waits
    // for the start sequence's fetch rather than being judged on nothing.
    while (!m_firstRefreshDone)
        co_await m_firstRefreshWaiters.wait();
}

QCoro::Task<> MacModel::newPairingTask()
{
    QPointer<MacModel> self(this);
    co_await waitTurn();
    if (!self)
        co_return;
    co_await doNewPairing();
    if (self)
        passTurn();
}

QCoro::Task<> MacModel::doNewPairing()
{
    QPointer<MacModel> self(this);
    try {
        std::optional<Pairing> pairing = co_await m_client->newPairingCode();
        if (self) {
            m_pairingSpent = m_pairingSpent && !pairing;
            setPairing(std::move(pairing));
        }
    } catch (const std::exception& e) {
        if (self)
            setError(ErrorSource::action, errorText(e));
    }
}

// In its turn, once the lists are known: judge's refusal, or act's work done.
QCoro::Task<std::optional<QString>> MacModel::judgedInTurn(std::function<std::optional<QString>()> judge,
                                                           std::function<QCoro::Task<>()> act)
{
    QPointer<MacModel> self(this);
    co_await waitTurn();
    if (!self)
        co_return std::nullopt;
    co_await waitForFirstRefresh();
    if (!self)
        co_return std::nullopt;
    const std::optional<QString> refusal = judge();
    if (!refusal)
        co_await act();
    if (self)
        passTurn();
    co_return refusal;
}

std::optional<QString> MacModel::deviceRefusal(const QString& deviceId) const
{
    const bool known = std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const Device& d) { return d.id == deviceId; });
    return known ? std::nullopt : std::optional(QStringLiteral("Appareil inconnu : ") + deviceId);
}

QCoro::Task<std::optional<QString>> MacModel::revokeTask(QString deviceId)
{
    return judgedInTurn([this, deviceId] { return deviceRefusal(deviceId); }, [this, deviceId] { return doRevoke(deviceId); });
}

QCoro::Task<> MacModel::doRevoke(QString deviceId)
{
    QPointer<MacModel> self(this);
    try {
        co_await m_client->revoke(deviceId);
    } catch (const std::exception& e) {
        if (self)
            setError(ErrorSource::action, errorText(e));
        co_return;
    }
    if (self)
        co_await refreshTask();
}

std::optional<QString> MacModel::channelRefusal(const QString& botName, bool enabled) const
{
    if (botName.isEmpty())
        return QStringLiteral("Il manque le nom du bot.");
    const bool isBot = std::any_of(m_bots.cbegin(), m_bots.cend(), [&](const Bot& b) { return b.name == botName; });
    // A channel whose bot has left bots.json can still be turned off.
    const bool isChannel = !enabled
        && std::any_of(m_channels.cbegin(), m_channels.cend(), [&](const Channel& c) { return c.target == botName; });
    if (isBot || isChannel)
        return std::nullopt;
    return QStringLiteral("Bot inconnu : %1 (voir la liste des bots)").arg(botName);
}

QCoro::Task<std::optional<QString>> MacModel::setChannelTask(QString botName, bool enabled)
{
    return judgedInTurn([this, botName, enabled] { return channelRefusal(botName, enabled); },
                        [this, botName, enabled] { return doSetChannel(botName, enabled); });
}

QCoro::Task<> MacModel::doSetChannel(QString botName, bool enabled)
{
    QStringList targets;
    for (const Channel& channel : m_channels)
        targets.append(channel.target);
    if (enabled)
        targets.append(botName);
    else
        targets.removeAll(botName);

    QStringList ordered;
    QSet<QString> botNames;
    const QSet<QString> present(targets.cbegin(), targets.cend());
    for (const Bot& bot : m_bots) {
        if (botNames.contains(bot.name))
            continue;
        botNames.insert(bot.name);
        if (present.contains(bot.name))
            ordered.append(bot.name);
    }
    for (const QString& target : targets) {
        if (!botNames.contains(target))
            ordered.append(target);
    }

    QHash<QString, QString> names; // the first channel's name for each target
    for (const Channel& channel : m_channels) {
        if (!names.contains(channel.target))
            names.insert(channel.target, channel.name);
    }
    QList<Channel> list;
    list.reserve(ordered.size());
    for (const QString& target : ordered)
        list.append(Channel{std::nullopt, names.value(target, target), target});

    QPointer<MacModel> self(this);
    try {
        QList<Channel> saved = co_await m_client->saveChannels(list);
        if (self)
            setChannels(std::move(saved));
    } catch (const std::exception& e) {
        if (self)
            setError(ErrorSource::action, errorText(e));
    }
}

void MacModel::toggleOpenAtLogin()
{
    const std::optional<QString> failure = m_loginItem->isEnabled() ? m_loginItem->unregisterItem()
                                                                    : m_loginItem->registerItem();
    if (failure)
        setError(ErrorSource::action, QStringLiteral("Ouverture à la connexion : ") + *failure);
    setOpenAtLogin(m_loginItem->isEnabled());
}

// Fire-and-forget forms for the views: the tasks catch everything themselves, and a refusal
// is shown as the error.
void MacModel::refresh() { refreshTask(); }
void MacModel::newPairing() { newPairingTask(); }

void MacModel::revoke(const QString& deviceId)
{
    showRefusal(revokeTask(deviceId));
}

void MacModel::setChannel(const QString& botName, bool enabled)
{
    showRefusal(setChannelTask(botName, enabled));
}

QCoro::Task<> MacModel::showRefusal(QCoro::Task<std::optional<QString>> action)
{
    QPointer<MacModel> self(this);
    const std::optional<QString> refusal = co_await std::move(action);
    if (self && refusal)
        setError(ErrorSource::action, refusal);
}

} // namespace ParvoxLead
