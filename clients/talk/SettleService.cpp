/*
 * Answers D-Bus callers once the window has settled. Each WaitUntilSettled call is parked in
 * m_waiting and check() decides: if something is still under way it subscribes to the signals that
 * may end the wait, otherwise it repaints and replies to everyone parked. Those signals lead back
 * to check(), so nothing polls.
 */
#include "SettleService.h"

#include "Conversation.h"
#include "WindowTransitions.h"

#include <QAbstractAnimation>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QWidget>

namespace {

const QString serviceName = QStringLiteral("org.parvox.ParvoxTalk");
const QString objectPath = QStringLiteral("/org/parvox/ParvoxTalk");

} // namespace

SettleService::SettleService(QWidget& window, Conversation& conversation, QObject* parent)
    : QObject(parent), m_window(window), m_conversation(conversation)
{
}

bool SettleService::publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)
        && bus.registerService(serviceName);
}

bool SettleService::isSettled() const
{
    return !m_conversation.isWaitingForServer() && WindowTransitions::running(&m_window).isEmpty();
}

void SettleService::WaitUntilSettled()
{
    // Keeps Qt from replying as soon as this slot returns; check() sends the reply, at once if the
    // window is already settled.
    setDelayedReply(true);
    m_waiting.append(message());
    check();
}

void SettleService::check()
{
    // Each pass watches afresh what is running now, so connections do not pile up over passes or
    // callers.
    for (const QMetaObject::Connection& connection : std::as_const(m_watched))
        disconnect(connection);
    m_watched.clear();
    // Two animations ending together queue two calls: the first may answer everyone, and the
    // second then stops here.
    if (m_waiting.isEmpty())
        return;
    if (!isSettled()) {
        // Checked again once the event that ends a wait has been handled: an animation that is
        // restarted stops and starts again within one call.
        m_watched.append(connect(&m_conversation, &Conversation::waitingForServerChanged, this,
                                 &SettleService::check, Qt::QueuedConnection));
        for (QAbstractAnimation* animation : WindowTransitions::running(&m_window))
            m_watched.append(connect(animation, &QAbstractAnimation::stateChanged, this, &SettleService::check,
                                     Qt::QueuedConnection));
        return;
    }
    // The last frame on the display before anyone is told to look.
    m_window.repaint();
    QGuiApplication::sync();
    for (const QDBusMessage& request : std::exchange(m_waiting, {}))
        QDBusConnection::sessionBus().send(request.createReply());
}
