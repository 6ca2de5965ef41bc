/*
 * Exports two adaptors on one object and turns the model's signals into PropertiesChanged. The
 * specific signals only mark names as dirty; the model's general changed signal then makes
 * announceChanges read those properties again, compare them with the last values announced and
 * send the differences in one message. A new model property therefore needs both a mark here and a
 * changed signal after it.
 */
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
    // ExportAdaptors exposes the adaptors that are children of this object, so both are made with
    // it as parent.
    new DesktopCommon::ApplicationAdaptor(this, std::move(activate));
    m_lead = new LeadAdaptor(this, model);
    // The starting values are the base for the first comparison. Devices is left out because it is
    // announced by name, without its value.
    m_announced = m_lead->properties();
    m_announced.remove(QStringLiteral("Devices"));
    // Only what a signal says changed is built again and compared.
    connect(&model, &MacModel::stateChanged, this, [this] { markDirty({"State", "StateText"}); });
    connect(&model, &MacModel::channelsChanged, this, [this] { markDirty({"Channels"}); });
    connect(&model, &MacModel::botsChanged, this, [this] { markDirty({"Bots"}); });
    connect(&model, &MacModel::pairingChanged, this, [this] { markDirty({"PairingCode", "PairingLink"}); });
    connect(&model, &MacModel::openAtLoginChanged, this, [this] { markDirty({"OpenAtLogin"}); });
    connect(&model, &MacModel::errorChanged, this, [this] { markDirty({"Error"}); });
    connect(&model, &MacModel::devicesChanged, this, [this] { m_devicesDirty = true; });
    connect(&model, &MacModel::changed, this, &DBusService::announceChanges);
}

void DBusService::markDirty(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        m_dirty.insert(QString::fromLatin1(name));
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
    QVariantMap changed;
    // The set is emptied as it is taken, so a name marked from here on waits for the next round.
    for (const QString& name : std::exchange(m_dirty, {})) {
        const QVariant now = m_lead->property(name.toLatin1().constData());
        // A value that changed and came back before this point is not announced.
        if (m_announced.value(name) == now)
            continue;
        m_announced.insert(name, now);
        changed.insert(name, now);
    }
    QStringList invalidated;
    if (std::exchange(m_devicesDirty, false))
        invalidated.append(QStringLiteral("Devices"));
    // Without a bus nothing is sent, yet m_announced has already moved on.
    if ((changed.isEmpty() && invalidated.isEmpty()) || !m_bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(AppIdentity::objectPath,
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString(LeadAdaptor::interfaceName) << changed << invalidated;
    m_bus->send(signal);
}

} // namespace ParvoxLead
