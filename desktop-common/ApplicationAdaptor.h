#pragma once
// org.freedesktop.Application on a window program's object: Activate and Open bring its window
// forward, as a second launch or the desktop's launcher asks. The programs have no actions of
// their own: ActivateAction is refused with NotSupported, which reaches the caller when the
// object (the adaptor's parent) is a QDBusContext.

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace DesktopCommon {

class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    ApplicationAdaptor(QObject* parent, std::function<void()> activate);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

private:
    std::function<void()> m_activate;
};

} // namespace DesktopCommon
