#pragma once
// org.freedesktop.Application on parvox-talk's instance object: every call brings the window
// forward, as a second launch or the desktop asks.

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantMap>

class ActivationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ActivationAdaptor(QObject* parent);

signals:
    void activated();

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);
};
