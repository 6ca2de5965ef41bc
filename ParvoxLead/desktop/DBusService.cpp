#include "DBusService.h"

#include "AppIdentity.h"
#include "ApplicationAdaptor.h"
#include "LeadAdaptor.h"
#include "model/MacModel.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace ParvoxLead {

DBusService::DBusService(MacModel& model, std::function<void()> activate, QObject* parent)
    : QObject(parent)
{
    new ApplicationAdaptor(this, std::move(activate));
    m_lead = new LeadAdaptor(this, model);
    m_announced = m_lead->properties();
    connect(&model, &MacModel::changed, this, &DBusService::announceChanges);
}

bool DBusService::publish(QDBusConnection bus)
{
    if (!bus.registerObject(AppIdentity::objectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    m_bus = bus;
    return true;
}

void DBusService::announceChanges()
{
    const QVariantMap now = m_lead->properties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_announced = now;
    if (changed.isEmpty() || !m_bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(AppIdentity::objectPath,
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString(LeadAdaptor::interfaceName) << changed << QStringList();
    m_bus->send(signal);
}

} // namespace ParvoxLead
