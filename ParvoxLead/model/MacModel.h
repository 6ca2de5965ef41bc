#pragma once
// The one object that holds what the home base knows: the embedded server's state, the paired
// devices, the channels, the bots, the pairing code, the last error, open-at-login and the tailnet
// address. Views read its properties and call its actions; it alone launches processes, runs
// tools and talks to the server. Every action catches its failures and publishes a French message.

#include "EnvConfig.h"
#include "LoginItem.h"
#include "PortOwner.h"
#include "Records.h"
#include "ServerLauncher.h"
#include "ServerState.h"
#include "Supervisor.h"
#include "ToolRunner.h"
#include "Waiters.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ParvoxLead {

class ControlClient;
class Supervisor;
class SupervisorReadyPipe;

// What one devicesChanged changed: one row, or the whole list.
struct DevicesChange {
    enum class Kind { reset, inserted, updated, removed };
    Kind kind = Kind::reset;
    int row = -1;
};

class MacModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(ParvoxLead::ServerState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QList<ParvoxLead::Device> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QList<ParvoxLead::Channel> channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(QList<ParvoxLead::Bot> bots READ bots NOTIFY botsChanged)
    Q_PROPERTY(std::optional<QString> botsError READ botsError NOTIFY botsErrorChanged)
    Q_PROPERTY(std::optional<ParvoxLead::Pairing> pairing READ pairing NOTIFY pairingChanged)
    // No code shown because the last one was used or expired (not because none was asked for).
    Q_PROPERTY(bool pairingSpent READ pairingSpent NOTIFY pairingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool openAtLogin READ openAtLogin NOTIFY openAtLoginChanged)
    Q_PROPERTY(std::optional<QString> tailnetURL READ tailnetURL NOTIFY tailnetURLChanged)
    // What the configuration holds that cannot be used as written, one French line each.
    Q_PROPERTY(QStringList configProblems READ configProblems CONSTANT)

public:
    // What the model is built from; the defaults are the real platform. Tests replace pieces.
    struct Options {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString resourcesDirectory;                 // empty: the bundle's (Bundle.h)
        std::shared_ptr<LoginItem> loginItem;       // null: XdgLoginItem
        std::shared_ptr<ToolRunner> toolRunner;     // null: ProcessToolRunner
        std::shared_ptr<ServerLauncher> launcher;   // null: ProcessServerLauncher
        std::optional<QStringList> tailscaleCandidates; // nullopt: Tailnet::defaultCandidates()
        qint64 restartDelayMs = 5000;
        qint64 probePauseMs = Supervisor::probePauseMs; // between the health probes of a start
        bool autoStart = true;                      // run the start sequence at construction
        std::function<void()> terminateApplication; // null: QCoreApplication::quit()
        // Who listens on the port; null: PortOwner::check. Read once per server process.
        std::function<PortOwner::Verdict(quint16)> portOwner;
        qint64 lateServerProbeMs = 1000; // between probes of a launched server that is slow to answer
    };

    using ListChange = DevicesChange;

    explicit MacModel(QObject* parent = nullptr);
    explicit MacModel(Options options, QObject* parent = nullptr);
    ~MacModel() override;

    ServerState state() const { return m_state; }
    QList<Device> devices() const { return m_devices; }
    QList<Channel> channels() const { return m_channels; }
    QList<Bot> bots() const { return m_bots; }
    std::optional<QString> botsError() const { return m_botsError; }
    std::optional<Pairing> pairing() const { return m_pairing; }
    bool pairingSpent() const { return m_pairingSpent; }
    // The newest of the failures still standing, one per source: the tailnet exposure's, the
    // server's (why it is absent, failed to launch or stopped) and the last action's. Each is
    // cleared by its own source alone: the exposure that goes through, the server that answers,
    // the channels fetch that succeeds. That fetch also hides the others said before it.
    std::optional<QString> error() const { return m_error; }
    enum class ErrorSource { tailnet, server, action };
    std::optional<QString> error(ErrorSource source) const { return m_errors[size_t(source)].text; }
    bool openAtLogin() const { return m_openAtLogin; }
    std::optional<QString> tailnetURL() const { return m_tailnetURL; }
    QStringList configProblems() const { return m_configProblems; }
    // The state as the status dot words it, then each configuration problem on a line of its own.
    QString stateText() const;
    // Valid while devicesChanged is being announced.
    ListChange lastDevicesChange() const { return m_devicesChange; }

    int port() const { return EnvConfig::port(m_env); }
    QString baseURL() const { return EnvConfig::baseURL(m_env); }

    // Awaitable forms of the actions, for coroutine callers and tests. They never throw.
    // Pairings, revokes and channel changes run one after the other in the order they were asked,
    // each on the result of the one before. A refusal (an unknown bot or device) is returned as
    // its French text; nothing is sent then.
    QCoro::Task<> start();
    QCoro::Task<> refreshTask();
    QCoro::Task<> newPairingTask();
    QCoro::Task<std::optional<QString>> revokeTask(QString deviceId);
    QCoro::Task<std::optional<QString>> setChannelTask(QString botName, bool enabled);

public slots:
    // The views' actions: each starts its task and returns at once.
    void refresh();
    void newPairing();
    void revoke(const QString& deviceId);
    void setChannel(const QString& botName, bool enabled);
    void toggleOpenAtLogin();
    void quit();

signals:
    void stateChanged();
    void devicesChanged();
    void channelsChanged();
    void botsChanged();
    void botsErrorChanged();
    void pairingChanged();
    void errorChanged();
    void openAtLoginChanged();
    void tailnetURLChanged();
    // After any of the above.
    void changed();

private:
    void setState(ServerState value);
    void setDevices(QList<Device> value, ListChange change = {});
    void setChannels(QList<Channel> value);
    void setBots(QList<Bot> value);
    void setBotsError(std::optional<QString> value);
    void setPairing(std::optional<Pairing> value);
    void setError(ErrorSource source, std::optional<QString> value);
    void dismissShownErrors();
    void showNewestError();
    void setOpenAtLogin(bool value);
    void setTailnetURL(std::optional<QString> value);

    // Following the server: one stream at a time, opened by each start sequence before the
    // first fetch, so that no change between the two is lost.
    QCoro::Task<> listenForEvents(bool refreshOnOpen);
    void eventArrived(const QString& name, const QJsonObject& data);
    void handleEvent(const QString& name, const QJsonObject& data);
    // Applies what one event says changed; false when it does not say (an older server).
    bool applyDelta(const QString& name, const QJsonObject& data);
    void applyDevice(const Device& device);
    // At most one refresh runs and one waits: events in a burst cost two refreshes, not one each.
    void scheduleRefresh();
    QCoro::Task<> runScheduledRefreshes();
    // The shown code can no longer pair: a new one while no device is paired, none otherwise.
    QCoro::Task<> replaceSpentPairing();

    // The actions' order: each waits for the ones asked before it.
    QCoro::Task<> waitTurn();
    void passTurn();
    QCoro::Task<> waitForFirstRefresh();
    QCoro::Task<std::optional<QString>> judgedInTurn(std::function<std::optional<QString>()> judge,
                                                     std::function<QCoro::Task<>()> act);
    std::optional<QString> deviceRefusal(const QString& deviceId) const;
    std::optional<QString> channelRefusal(const QString& botName, bool enabled) const;
    QCoro::Task<> doNewPairing();
    QCoro::Task<> doRevoke(QString deviceId);
    QCoro::Task<> doSetChannel(QString botName, bool enabled);
    QCoro::Task<> showRefusal(QCoro::Task<std::optional<QString>> action);

    QCoro::Task<> startSequence();
    QCoro::Task<> exposeOnTailnet();
    QCoro::Task<> launchServer();
    QCoro::Task<> waitForServer();
    QCoro::Task<> serverExited();
    // Why the server answering on the port may not be adopted: nullopt when it is the user's.
    // Read from the socket tables once per server process (at adoption, after each launch).
    std::optional<QString> refusalOfListener();
    // What the control calls are told: the verdict of the server process in use.
    std::optional<QString> controlGuard();
    void forgetListener() { m_listenerVerdict.reset(); }

    Options m_options;
    QNetworkAccessManager* m_network = nullptr;
    std::unique_ptr<ControlClient> m_client;
    std::unique_ptr<Supervisor> m_supervisor;
    std::shared_ptr<LoginItem> m_loginItem;
    std::shared_ptr<ToolRunner> m_toolRunner;
    std::shared_ptr<ServerLauncher> m_launcher;

    ServerState m_state;
    QList<Device> m_devices;
    QList<Channel> m_channels;
    QList<Bot> m_bots;
    std::optional<QString> m_botsError;
    std::optional<Pairing> m_pairing;
    struct ErrorSlot {
        std::optional<QString> text;
        quint64 stamp = 0; // when it was last said
    };
    std::array<ErrorSlot, 3> m_errors;
    quint64 m_errorClock = 0;
    quint64 m_errorsDismissedAt = 0; // failures said up to then are no longer shown
    std::optional<QString> m_error; // the one shown
    bool m_openAtLogin = false;
    std::optional<QString> m_tailnetURL;
    Env m_env;
    QPointer<QProcess> m_process;
    std::optional<QString> m_serverFailure; // the line a server that could not start left, until one starts
    QStringList m_configProblems;
    ListChange m_devicesChange;
    std::optional<PortOwner::Verdict> m_listenerVerdict;
    quint64 m_nextTurn = 0;       // the ticket the next action takes
    quint64 m_servedTurn = 0;     // the ticket allowed to run
    bool m_firstRefreshDone = false;
    int m_fullRefreshes = 0;      // full refreshes in flight: events wait for their end
    QList<std::pair<QString, QJsonObject>> m_heldEvents;
    Waiters m_turnWaiters;
    Waiters m_firstRefreshWaiters;
    Waiters m_eventsWaiters;
    std::optional<qint64> m_eventSeq; // the number of the last control event
    quint64 m_streamGeneration = 0; // changes when a stream is replaced or stopped on purpose
    QPointer<SupervisorReadyPipe> m_readyPipe; // of m_process
    bool m_listening = false;     // the events stream is open
    bool m_refreshRunning = false;
    bool m_refreshPending = false;
    bool m_pairingSpent = false;
    std::optional<QString> m_spentPairing; // expiry of a code an event said is spent, until handled
};

} // namespace ParvoxLead
