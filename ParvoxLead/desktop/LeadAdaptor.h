#pragma once
// The app's own D-Bus interface: the model's properties, read live, and its actions, the same
// as the headless front end's commands.

#include <QDBusAbstractAdaptor>
#include <QList>
#include <QVariantMap>

namespace ParvoxLead {

class MacModel;

using DBusRecords = QList<QVariantMap>; // aa{sv}

class LeadAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.parvox.ParvoxLead")
    Q_PROPERTY(QString State READ state)
    Q_PROPERTY(QString StateText READ stateText)
    Q_PROPERTY(ParvoxLead::DBusRecords Devices READ devices)
    Q_PROPERTY(ParvoxLead::DBusRecords Channels READ channels)
    Q_PROPERTY(ParvoxLead::DBusRecords Bots READ bots)
    Q_PROPERTY(QString PairingCode READ pairingCode)
    Q_PROPERTY(QString PairingLink READ pairingLink)
    Q_PROPERTY(bool OpenAtLogin READ openAtLogin)
    Q_PROPERTY(QString Error READ error)

public:
    static constexpr QLatin1String interfaceName{"org.parvox.ParvoxLead"};

    LeadAdaptor(QObject* parent, MacModel& model);

    // Every property by its D-Bus name, as now.
    QVariantMap properties() const;

    QString state() const;
    QString stateText() const;
    DBusRecords devices() const;
    DBusRecords channels() const;
    DBusRecords bots() const;
    QString pairingCode() const;
    QString pairingLink() const;
    bool openAtLogin() const;
    QString error() const;

public slots:
    void Refresh();
    void NewPairing();
    void Revoke(const QString& id);
    void SetChannel(const QString& bot, bool enabled);
    void ToggleOpenAtLogin();
    void Quit();

private:
    void devicesChanged();

    MacModel& m_model;
    // Kept in step with the model one entry at a time; built again only for a whole new list.
    mutable DBusRecords m_devices;
    mutable bool m_devicesValid = false;
};

} // namespace ParvoxLead

Q_DECLARE_METATYPE(ParvoxLead::DBusRecords)
