#pragma once
// The app's object on the session bus: org.freedesktop.Application and the app's own interface
// over one model, with PropertiesChanged sent for every property the model changes. Devices,
// which can hold thousands of entries, is announced as invalidated (its value is read by Get),
// so that one pairing or revocation costs the same at ten devices as at ten thousand.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace ParvoxLead {

class LeadAdaptor;
class MacModel;

class DBusService : public QObject, public QDBusContext {
    Q_OBJECT
public:
    // activate shows the main window; a headless instance passes none.
    DBusService(MacModel& model, std::function<void()> activate, QObject* parent = nullptr);

    // Puts the object at the app's path on bus; false when the path is taken.
    bool publish(QDBusConnection bus);

private:
    void announceChanges();
    void markDirty(std::initializer_list<const char*> names);

    LeadAdaptor* m_lead;
    std::optional<QDBusConnection> m_bus;
    QVariantMap m_announced;
    QSet<QString> m_dirty;
    bool m_devicesDirty = false;
};

} // namespace ParvoxLead
