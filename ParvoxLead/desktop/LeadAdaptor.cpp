/*
 * Maps the model onto D-Bus types: getters turn its values into strings and lists of maps, and
 * slots pass calls on to it. Only the device list is cached, filled by the first devices() call
 * and then patched by devicesChanged one row at a time. Revoke and SetChannel answer late, through
 * replyWhenDone, because their outcome is known only once the model's task ends; the other slots
 * return at once.
 */
#include "LeadAdaptor.h"

#include "model/MacModel.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace ParvoxLead {

namespace {

// D-Bus has no null value, so an absent one travels as an empty string.
QString orEmpty(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Fixed English words for programs to test, apart from the displayed text of stateText(). They are
// part of the D-Bus interface: changing one breaks its callers.
QString caseName(ServerState::Case c)
{
    switch (c) {
    case ServerState::Case::stopped: return QStringLiteral("stopped");
    case ServerState::Case::checking: return QStringLiteral("checking");
    case ServerState::Case::external: return QStringLiteral("external");
    case ServerState::Case::embedded: return QStringLiteral("embedded");
    }
    return {};
}

// The keys are what D-Bus clients read. A device that was never seen has an empty last_seen_at, so
// the key is present in each record.
QVariantMap deviceRecord(const Device& d)
{
    return {{QStringLiteral("id"), d.id},
            {QStringLiteral("name"), d.name},
            {QStringLiteral("platform"), d.platform},
            {QStringLiteral("created_at"), d.created_at},
            {QStringLiteral("last_seen_at"), orEmpty(d.last_seen_at)}};
}

// The model judges the call; the caller hears its refusal as a D-Bus error, or an empty reply
// once the action is done. Copied: the adaptor may be gone by then.
QCoro::Task<> replyWhenDone(QDBusConnection bus, QDBusMessage call, QCoro::Task<std::optional<QString>> action)
{
    // A value is the text of the refusal; nullopt means that the action went through.
    const std::optional<QString> refusal = co_await std::move(action);
    bus.send(refusal ? call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), *refusal)
                     : call.createReply());
}

// The D-Bus call being served, when the slot runs for one.
QDBusContext* dbusCall(QObject* parent)
{
    // QtDBus sets the call context on the registered object, which is the adaptor's parent, not on
    // the adaptor itself. A plain C++ call gives nullptr here.
    auto* context = dynamic_cast<QDBusContext*>(parent);
    return context && context->calledFromDBus() ? context : nullptr;
}

} // namespace

LeadAdaptor::LeadAdaptor(QObject* parent, MacModel& model)
    : QDBusAbstractAdaptor(parent)
    , m_model(model)
{
    // QtDBus can marshal the nested list type only once it is registered, so this comes before any
    // read of the properties over the bus.
    qDBusRegisterMetaType<DBusRecords>();
    connect(&m_model, &MacModel::devicesChanged, this, &LeadAdaptor::devicesChanged);
}

// Applies the model's last change to the cache. It relies on being called for each change in turn,
// as lastDevicesChange() describes one step only: a missed insertion would shift the rows of those
// that follow.
void LeadAdaptor::devicesChanged()
{
    // With no cache there is nothing to patch; the next devices() call builds it from the whole
    // list.
    if (!m_devicesValid)
        return;
    const DevicesChange change = m_model.lastDevicesChange();
    switch (change.kind) {
    case DevicesChange::Kind::inserted:
        // The row is the entry's place in the list after the insertion, hence the read from the
        // model at that same row.
        m_devices.insert(change.row, deviceRecord(m_model.devices().at(change.row)));
        return;
    case DevicesChange::Kind::updated:
        m_devices[change.row] = deviceRecord(m_model.devices().at(change.row));
        return;
    case DevicesChange::Kind::removed:
        m_devices.removeAt(change.row);
        return;
    case DevicesChange::Kind::reset:
        // The list is not rebuilt here but at the next read, so a reset that nobody reads costs
        // nothing more.
        m_devicesValid = false;
        m_devices.clear();
        return;
    }
}

QVariantMap LeadAdaptor::properties() const
{
    return {{QStringLiteral("State"), state()},
            {QStringLiteral("StateText"), stateText()},
            {QStringLiteral("Devices"), QVariant::fromValue(devices())},
            {QStringLiteral("Channels"), QVariant::fromValue(channels())},
            {QStringLiteral("Bots"), QVariant::fromValue(bots())},
            {QStringLiteral("PairingCode"), pairingCode()},
            {QStringLiteral("PairingLink"), pairingLink()},
            {QStringLiteral("OpenAtLogin"), openAtLogin()},
            {QStringLiteral("Error"), error()}};
}

QString LeadAdaptor::state() const { return caseName(m_model.state().kind()); }
QString LeadAdaptor::stateText() const { return m_model.stateText(); }

DBusRecords LeadAdaptor::devices() const
{
    // The full build runs for the first read and after a reset. Later reads return the cached
    // list, which QList shares without copying its records until one side changes.
    if (!m_devicesValid) {
        const QList<Device> devices = m_model.devices();
        m_devices.clear();
        m_devices.reserve(devices.size());
        for (const Device& d : devices)
            m_devices.append(deviceRecord(d));
        m_devicesValid = true;
    }
    return m_devices;
}

DBusRecords LeadAdaptor::channels() const
{
    DBusRecords out;
    for (const Channel& c : m_model.channels())
        out.append({{QStringLiteral("id"), orEmpty(c.id)}, {QStringLiteral("name"), c.name}, {QStringLiteral("target"), c.target}});
    return out;
}

DBusRecords LeadAdaptor::bots() const
{
    DBusRecords out;
    for (const Bot& b : m_model.bots())
        out.append({{QStringLiteral("name"), b.name}, {QStringLiteral("specialty"), b.specialty}, {QStringLiteral("paused"), b.paused}});
    return out;
}

QString LeadAdaptor::pairingCode() const
{
    const auto pairing = m_model.pairing();
    return pairing ? pairing->code : QString();
}

QString LeadAdaptor::pairingLink() const
{
    const auto pairing = m_model.pairing();
    // Empty in two cases: no pairing at all, or a pairing without a link.
    return pairing ? orEmpty(pairing->url) : QString();
}

bool LeadAdaptor::openAtLogin() const { return m_model.openAtLogin(); }
QString LeadAdaptor::error() const { return orEmpty(m_model.error()); }

void LeadAdaptor::Refresh() { m_model.refresh(); }
void LeadAdaptor::NewPairing() { m_model.newPairing(); }

void LeadAdaptor::Revoke(const QString& id)
{
    if (QDBusContext* call = dbusCall(parent())) {
        // Stops QtDBus from sending its own empty reply when the slot returns; replyWhenDone then
        // owes the caller exactly one answer.
        call->setDelayedReply(true);
        replyWhenDone(call->connection(), call->message(), m_model.revokeTask(id));
        return;
    }
    // Called from C++, there is no one to reply to, so the plain action is enough.
    m_model.revoke(id);
}

void LeadAdaptor::SetChannel(const QString& bot, bool enabled)
{
    if (QDBusContext* call = dbusCall(parent())) {
        call->setDelayedReply(true);
        replyWhenDone(call->connection(), call->message(), m_model.setChannelTask(bot, enabled));
        return;
    }
    m_model.setChannel(bot, enabled);
}

void LeadAdaptor::ToggleOpenAtLogin() { m_model.toggleOpenAtLogin(); }

void LeadAdaptor::Quit()
{
    // After the reply has gone out.
    QMetaObject::invokeMethod(&m_model, &MacModel::quit, Qt::QueuedConnection);
}

} // namespace ParvoxLead
