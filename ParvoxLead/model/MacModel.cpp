#include "MacModel.h"

#include "AppSettings.h"
#include "ControlClient.h"
#include "ControlToken.h"
#include "PortOwner.h"
#include "ProcessToolRunner.h"
#include "Supervisor.h"
#include "Tailnet.h"
#include "XdgLoginItem.h"

#include "ParvoxKit/Core/Bundle.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QSet>
#include <chrono>
#include <sys/prctl.h>
#include <csignal>

namespace ParvoxLead {

namespace {

QString describe(const std::exception& e)
{
    if (auto* control = dynamic_cast<const ControlError*>(&e))
        return control->description;
    if (auto* decode = dynamic_cast<const ParvoxKit::DecodingError*>(&e))
        return decode->description;
    return QString::fromUtf8(e.what());
}

// A monotonic pause that lands on time: a coarse timer may fire 5 % early.
QCoro::Task<> pause(qint64 ms)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(int(ms));
    co_await qCoro(timer).waitForTimeout();
}

const QString kServerMissing = QStringLiteral("Serveur absent de l’app (build sans la phase « Embarquer le serveur »).");
const QString kServerNotStarting = QStringLiteral("Le serveur ne démarre pas.");
const QString kServerRestarting = QStringLiteral("Serveur arrêté, relance…");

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
    m_openAtLogin = m_loginItem->isEnabled();
    m_env = EnvConfig::build(m_options.environment);
    ControlToken::ensure(m_env, m_options.environment);
    m_client = std::make_unique<ControlClient>(
        *m_network, [this] { return baseURL(); },
        [this] { return m_env.value(QLatin1String(ControlToken::key)); },
        [this]() -> std::optional<QString> {
            // The token goes to the user's own listener only; with none the call just fails.
            const PortOwner::Verdict verdict = PortOwner::check(quint16(port()));
            if (verdict == PortOwner::Verdict::own || verdict == PortOwner::Verdict::none)
                return std::nullopt;
            return PortOwner::refusal(verdict, quint16(port()));
        });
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
PARVOX_SETTER(setDevices, m_devices, devicesChanged)
PARVOX_SETTER(setChannels, m_channels, channelsChanged)
PARVOX_SETTER(setBots, m_bots, botsChanged)
PARVOX_SETTER(setBotsError, m_botsError, botsErrorChanged)
PARVOX_SETTER(setPairing, m_pairing, pairingChanged)
PARVOX_SETTER(setError, m_error, errorChanged)
PARVOX_SETTER(setOpenAtLogin, m_openAtLogin, openAtLoginChanged)
PARVOX_SETTER(setTailnetURL, m_tailnetURL, tailnetURLChanged)
#undef PARVOX_SETTER

// --- start sequence and supervision ---

QCoro::Task<> MacModel::start()
{
    QPointer<MacModel> self(this);
    try {
        if (co_await m_client->isHealthy()) {
            if (!self)
                co_return;
            if (const auto refusal = refusalOfListener()) {
                setState(ServerState::stopped(*refusal));
                co_return;
            }
            setState(ServerState::external());
        } else {
            if (!self)
                co_return;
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
        co_await refreshTask();
        if (!self)
            co_return;
        // The refresh of a server that is not there says only that it is unreachable.
        if (m_serverFailure && !m_state.isActive())
            setError(m_serverFailure);
        if (m_devices.isEmpty() && !m_pairing && m_state.kind() != ServerState::Case::checking)
            co_await newPairingTask();
        if (self && m_state.isActive())
            listenForEvents();
    } catch (const std::exception& e) {
        if (self)
            setError(describe(e));
    }
}

QCoro::Task<> MacModel::exposeOnTailnet()
{
    QPointer<MacModel> self(this);
    Tailnet tailnet(*m_toolRunner, m_options.tailscaleCandidates.value_or(Tailnet::defaultCandidates()));
    const Tailnet::Result result = co_await tailnet.expose(m_env.value(QStringLiteral("PARVOX_PUBLIC_URL")), port());
    if (!self)
        co_return;
    if (result.error)
        setError(result.error);
    if (result.url) {
        m_env.insert(QStringLiteral("PARVOX_PUBLIC_URL"), *result.url);
        setTailnetURL(result.url);
    }
}

QCoro::Task<> MacModel::launchServer()
{
    QPointer<MacModel> self(this);
    const QString resources = m_options.resourcesDirectory.isEmpty() ? ParvoxKit::Bundle::resourcesDirectory()
                                                                      : m_options.resourcesDirectory;
    const std::optional<Supervisor::Launch> launch = Supervisor::launchFor(resources);
    if (!launch) {
        setError(kServerMissing);
        co_return;
    }
    auto* process = new QProcess(this);
    process->setProgram(launch->program);
    process->setArguments(launch->arguments);
    process->setWorkingDirectory(launch->workingDirectory);
    QProcessEnvironment environment = Supervisor::serverEnvironment(
        m_options.environment, m_env, QCoreApplication::applicationPid(), ParvoxKit::Bundle::info(resources));
    environment.insert(QLatin1String(Supervisor::failureFileKey), Supervisor::failureFilePath(m_options.environment));
    process->setProcessEnvironment(environment);
    const QString log = Supervisor::logFilePath(m_options.environment);
    if (Supervisor::prepareLog(log)) {
        process->setStandardOutputFile(log, QIODevice::Append);
        process->setStandardErrorFile(log, QIODevice::Append);
    } else {
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    // Linux signals the server if the app dies, even by SIGKILL.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });

    // Sent once per process: after a normal exit, a crash, or a failure to start once running.
    connect(process, &QProcess::finished, this, [this] { serverExited(); });

    QPointer<QProcess> guard(process);
    const bool started = co_await qCoro(process).start();
    if (!self || !guard)
        co_return;
    if (!started) {
        setError(QStringLiteral("Lancement du serveur : ") + process->errorString());
        process->disconnect(this);
        process->deleteLater();
        co_return;
    }
    if (m_process && m_process != process)
        m_process->deleteLater();
    m_process = process;
}

QCoro::Task<> MacModel::waitForServer()
{
    QPointer<MacModel> self(this);
    for (int i = 0; i < Supervisor::healthProbes; ++i) {
        if (co_await m_client->isHealthy())
            break;
        if (!self)
            co_return;
        co_await pause(Supervisor::probePauseMs);
        if (!self)
            co_return;
    }
    const bool healthy = co_await m_client->isHealthy();
    if (!self)
        co_return;
    if (healthy)
        m_serverFailure.reset();
    if (!healthy)
        setState(ServerState::stopped(m_error.value_or(kServerNotStarting)));
    else if (const auto refusal = refusalOfListener())
        setState(ServerState::stopped(*refusal)); // someone else took the port before our server
    else
        setState(ServerState::embedded());
}

std::optional<QString> MacModel::refusalOfListener() const
{
    const PortOwner::Verdict verdict = PortOwner::check(quint16(port()));
    if (verdict == PortOwner::Verdict::own)
        return std::nullopt;
    return PortOwner::refusal(verdict, quint16(port()));
}

QCoro::Task<> MacModel::serverExited()
{
    if (!m_process)
        co_return; // the user quit
    QPointer<MacModel> self(this);
    setState(ServerState::stopped(kServerRestarting));
    // Why it stopped, when the server could tell: shown beside the state until a start goes through.
    m_serverFailure = Supervisor::readFailure(Supervisor::failureFilePath(m_options.environment));
    if (m_serverFailure)
        setError(m_serverFailure);
    co_await pause(m_options.restartDelayMs);
    if (!self || !m_process)
        co_return;
    co_await start();
}

QCoro::Task<> MacModel::listenForEvents()
{
    QPointer<MacModel> self(this);
    // A new stream replaces the one before: the server may have been restarted under it.
    m_client->stopEvents();
    m_listening = false;
    co_await m_client->listen([this] { m_listening = true; },
                              [this](QString name, QJsonObject data) { eventArrived(name, data); });
    if (self && !m_client->isListening())
        m_listening = false;
}

void MacModel::eventArrived(const QString& name, const QJsonObject& data)
{
    if (name == QLatin1String("pairing")) {
        // Another instance's code may be the one used; an event without a date is about every code.
        const QString expires = data.value(QLatin1String("expires")).toString();
        if (m_pairing && (expires.isEmpty() || expires == m_pairing->expires))
            m_spentPairing = m_pairing->expires;
    }
    scheduleRefresh();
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
            setError(std::nullopt);
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            setError(describe(e));
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        setError(describe(e));
    }
    try {
        QList<Bot> bots = co_await m_client->bots();
        if (!self)
            co_return;
        setBots(std::move(bots));
        setBotsError(std::nullopt);
    } catch (const std::exception& e) {
        if (self)
            setBotsError(describe(e));
    }
}

QCoro::Task<> MacModel::newPairingTask()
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
            setError(describe(e));
    }
}

QCoro::Task<> MacModel::revokeTask(Device device)
{
    QPointer<MacModel> self(this);
    try {
        co_await m_client->revoke(device.id);
    } catch (const std::exception& e) {
        if (self)
            setError(describe(e));
        co_return;
    }
    if (self)
        co_await refreshTask();
}

QCoro::Task<> MacModel::setChannelTask(QString botName, bool enabled)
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
    for (const Bot& bot : m_bots) {
        botNames.insert(bot.name);
        if (targets.contains(bot.name) && !ordered.contains(bot.name))
            ordered.append(bot.name);
    }
    for (const QString& target : targets) {
        if (!botNames.contains(target))
            ordered.append(target);
    }

    QList<Channel> list;
    for (const QString& target : ordered) {
        QString name = target;
        for (const Channel& channel : m_channels) {
            if (channel.target == target) {
                name = channel.name;
                break;
            }
        }
        list.append(Channel{std::nullopt, name, target});
    }

    QPointer<MacModel> self(this);
    try {
        QList<Channel> saved = co_await m_client->saveChannels(list);
        if (self)
            setChannels(std::move(saved));
    } catch (const std::exception& e) {
        if (self)
            setError(describe(e));
    }
}

void MacModel::toggleOpenAtLogin()
{
    const std::optional<QString> failure = m_loginItem->isEnabled() ? m_loginItem->unregisterItem()
                                                                    : m_loginItem->registerItem();
    if (failure)
        setError(QStringLiteral("Ouverture à la connexion : ") + *failure);
    setOpenAtLogin(m_loginItem->isEnabled());
}

// Fire-and-forget forms for the views: the tasks catch everything themselves.
void MacModel::refresh() { refreshTask(); }
void MacModel::newPairing() { newPairingTask(); }
void MacModel::revoke(const Device& device) { revokeTask(device); }
void MacModel::setChannel(const QString& botName, bool enabled) { setChannelTask(botName, enabled); }

} // namespace ParvoxLead
