/*
 * Reports the model's state to systemd through sd_notify. Each state change sends a status line,
 * the first active state adds readiness, and the end of the application sends the stop notice,
 * after which nothing more goes out.
 */
#include "SystemdNotifier.h"

#include "model/MacModel.h"

#include <QCoreApplication>
#include <systemd/sd-daemon.h>

namespace ParvoxLead {

namespace {
void notify(const QString& message)
{
    sd_notify(0, message.toUtf8().constData());
}
} // namespace

SystemdNotifier::SystemdNotifier(MacModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&m_model, &MacModel::stateChanged, this, &SystemdNotifier::stateChanged);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &SystemdNotifier::stopping);
    // The signal covers later changes only, so the present state is sent by hand.
    stateChanged();
}

void SystemdNotifier::stateChanged()
{
    if (m_stopping)
        return;
    QString message = QStringLiteral("STATUS=") + m_model.state().statusText();
    if (!m_ready && m_model.state().isActive()) {
        m_ready = true;
        // Both fields go in one message, "READY=1", a line break, then "STATUS=...".
        message.prepend(QStringLiteral("READY=1\n"));
    }
    notify(message);
}

void SystemdNotifier::stopping()
{
    if (m_stopping)
        return;
    m_stopping = true;
    notify(QStringLiteral("STOPPING=1"));
}

} // namespace ParvoxLead
