#pragma once
// The one object that holds what the home base knows: the embedded server's state, the paired
// devices, the channels, the bots, the pairing code, the last error, open-at-login and the tailnet
// address. Views read its properties and call its actions; it alone launches processes, runs
// tools and talks to the server. Every action catches its failures and publishes a French message.

#include "EnvConfig.h"
#include "LoginItem.h"
#include "Records.h"
#include "ServerState.h"
#include "ToolRunner.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ParvoxLead {

class ControlClient;
class Supervisor;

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

public:
    // What the model is built from; the defaults are the real platform. Tests replace pieces.
    struct Options {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString resourcesDirectory;                 // empty: the bundle's (ParvoxKit::Bundle)
        std::shared_ptr<LoginItem> loginItem;       // null: XdgLoginItem
        std::shared_ptr<ToolRunner> toolRunner;     // null: ProcessToolRunner
        std::optional<QStringList> tailscaleCandidates; // nullopt: Tailnet::defaultCandidates()
        qint64 restartDelayMs = 5000;
        bool autoStart = true;                      // run the start sequence at construction
        std::function<void()> terminateApplication; // null: QCoreApplication::quit()
    };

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
    std::optional<QString> error() const { return m_error; }
    bool openAtLogin() const { return m_openAtLogin; }
    std::optional<QString> tailnetURL() const { return m_tailnetURL; }
    const Env& env() const { return m_env; }
    QProcess* process() const { return m_process; }

    int port() const { return EnvConfig::port(m_env); }
    QString baseURL() const { return EnvConfig::baseURL(m_env); }

    // Awaitable forms of the actions, for coroutine callers and tests. They never throw.
    QCoro::Task<> start();
    QCoro::Task<> refreshTask();
    QCoro::Task<> newPairingTask();
    QCoro::Task<> revokeTask(Device device);
    QCoro::Task<> setChannelTask(QString botName, bool enabled);

public slots:
    // The views' actions: each starts its task and returns at once.
    void refresh();
    void newPairing();
    void revoke(const ParvoxLead::Device& device);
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
    friend class MacModelTestAccess; // tests put the model in a given state

    void setState(ServerState value);
    void setDevices(QList<Device> value);
    void setChannels(QList<Channel> value);
    void setBots(QList<Bot> value);
    void setBotsError(std::optional<QString> value);
    void setPairing(std::optional<Pairing> value);
    void setError(std::optional<QString> value);
    void setOpenAtLogin(bool value);
    void setTailnetURL(std::optional<QString> value);

    // Following the server: one stream at a time, opened by each start sequence.
    QCoro::Task<> listenForEvents();
    void eventArrived(const QString& name, const QJsonObject& data);
    // At most one refresh runs and one waits: events in a burst cost two refreshes, not one each.
    void scheduleRefresh();
    QCoro::Task<> runScheduledRefreshes();
    // The shown code can no longer pair: a new one while no device is paired, none otherwise.
    QCoro::Task<> replaceSpentPairing();

    QCoro::Task<> exposeOnTailnet();
    QCoro::Task<> launchServer();
    QCoro::Task<> waitForServer();
    QCoro::Task<> serverExited();
    // Why the server answering on the port may not be adopted: nullopt when it is the user's.
    std::optional<QString> refusalOfListener() const;

    Options m_options;
    QNetworkAccessManager* m_network = nullptr;
    std::unique_ptr<ControlClient> m_client;
    std::unique_ptr<Supervisor> m_supervisor;
    std::shared_ptr<LoginItem> m_loginItem;
    std::shared_ptr<ToolRunner> m_toolRunner;

    ServerState m_state;
    QList<Device> m_devices;
    QList<Channel> m_channels;
    QList<Bot> m_bots;
    std::optional<QString> m_botsError;
    std::optional<Pairing> m_pairing;
    std::optional<QString> m_error;
    bool m_openAtLogin = false;
    std::optional<QString> m_tailnetURL;
    Env m_env;
    QPointer<QProcess> m_process;
    std::optional<QString> m_serverFailure; // the line a server that could not start left, until one starts
    bool m_listening = false;     // the events stream is open
    bool m_refreshRunning = false;
    bool m_refreshPending = false;
    bool m_pairingSpent = false;
    std::optional<QString> m_spentPairing; // expiry of a code an event said is spent, until handled
};

} // namespace ParvoxLead
