#pragma once
// Tells systemd how the service is doing (Type=notify): READY=1 once the server is active,
// STATUS= with the French state text at each change, STOPPING=1 when the app ends. Does nothing
// when systemd did not start the app (no NOTIFY_SOCKET).

#include <QObject>

namespace ParvoxLead {

class MacModel;

class SystemdNotifier : public QObject {
    Q_OBJECT
public:
    explicit SystemdNotifier(MacModel& model, QObject* parent = nullptr);

    // Sent at the app's end; also safe to call more than once.
    void stopping();

private:
    void stateChanged();

    MacModel& m_model;
    bool m_ready = false;
    bool m_stopping = false;
};

} // namespace ParvoxLead
