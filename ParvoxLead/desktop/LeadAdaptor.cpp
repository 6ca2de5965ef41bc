#include "LeadAdaptor.h"

#include "model/MacModel.h"

#include <QDBusContext>
#include <QDBusMetaType>

namespace ParvoxLead {

namespace {

QString orEmpty(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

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

} // namespace

LeadAdaptor::LeadAdaptor(QObject* parent, MacModel& model)
    : QDBusAbstractAdaptor(parent)
    , m_model(model)
{
    qDBusRegisterMetaType<DBusRecords>();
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
QString LeadAdaptor::stateText() const { return m_model.state().statusText(); }

DBusRecords LeadAdaptor::devices() const
{
    DBusRecords out;
    for (const Device& d : m_model.devices()) {
        out.append({{QStringLiteral("id"), d.id},
                    {QStringLiteral("name"), d.name},
                    {QStringLiteral("platform"), d.platform},
                    {QStringLiteral("created_at"), d.created_at},
                    {QStringLiteral("last_seen_at"), orEmpty(d.last_seen_at)}});
    }
    return out;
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
    return pairing ? orEmpty(pairing->url) : QString();
}

bool LeadAdaptor::openAtLogin() const { return m_model.openAtLogin(); }
QString LeadAdaptor::error() const { return orEmpty(m_model.error()); }

void LeadAdaptor::Refresh() { m_model.refresh(); }
void LeadAdaptor::NewPairing() { m_model.newPairing(); }

void LeadAdaptor::Revoke(const QString& id)
{
    for (const Device& device : m_model.devices()) {
        if (device.id == id) {
            m_model.revoke(device);
            return;
        }
    }
    if (auto* context = dynamic_cast<QDBusContext*>(parent()); context && context->calledFromDBus())
        context->sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                QStringLiteral("Appareil inconnu : ") + id);
}

void LeadAdaptor::SetChannel(const QString& bot, bool enabled) { m_model.setChannel(bot, enabled); }
void LeadAdaptor::ToggleOpenAtLogin() { m_model.toggleOpenAtLogin(); }

void LeadAdaptor::Quit()
{
    // After the reply has gone out.
    QMetaObject::invokeMethod(&m_model, &MacModel::quit, Qt::QueuedConnection);
}

} // namespace ParvoxLead
