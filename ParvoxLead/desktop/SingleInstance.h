#pragma once
// One instance per user session. On the session bus the first instance owns the app's
// well-known name: a second window launch asks it to show its window, a second headless launch
// is told that one runs. A window launch takes the name over from a headless instance (the user
// service), which queues behind it and gets the name back when the window app ends. Without a
// session bus a lock in the runtime directory does the same, and a local socket carries the
// request to show the window.

#include <QDBusConnection>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

class QLocalServer;

namespace ParvoxLead {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { window, headless };
    enum class Outcome {
        primary,        // this process is the instance
        handedOver,     // a window launch: the running instance was asked to show its window
        alreadyRunning, // a headless launch: another instance runs
        failed,         // another instance runs and could not be reached (see failure())
    };

    SingleInstance(Role role, QProcessEnvironment environment, QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();
    QString failure() const { return m_failure; }

    // The session bus when the instance is held there; nullopt under the lock.
    std::optional<QDBusConnection> bus() const { return m_bus; }

signals:
    // Under the lock, another window launch asked for the window.
    void activationRequested();

private:
    Outcome claimOnBus(QDBusConnection bus);
    Outcome claimWithLock();
    void listenForActivation(const QString& socketPath);

    Role m_role;
    QProcessEnvironment m_environment;
    std::optional<QDBusConnection> m_bus;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    QString m_failure;
};

} // namespace ParvoxLead
