#pragma once
// The app's object on the session bus: org.freedesktop.Application and the app's own interface
// over one model, with PropertiesChanged sent for every property the model changes.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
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

    LeadAdaptor* m_lead;
    std::optional<QDBusConnection> m_bus;
    QVariantMap m_announced;
};

} // namespace ParvoxLead
