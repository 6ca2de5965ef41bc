#include "ActivationAdaptor.h"

ActivationAdaptor::ActivationAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}

void ActivationAdaptor::Activate(const QVariantMap&)
{
    emit activated();
}

void ActivationAdaptor::Open(const QStringList&, const QVariantMap& platformData)
{
    Activate(platformData); // the app opens no files: bring it forward
}

void ActivationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData)
{
    Activate(platformData); // it has no actions of its own
}
