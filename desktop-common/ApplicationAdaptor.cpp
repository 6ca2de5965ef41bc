/*
 * Maps the desktop's calls onto a single callback given at construction. Open drops its list of
 * files and goes through Activate, while ActivateAction never reaches the callback and can only
 * answer with an error.
 */
#include "ApplicationAdaptor.h"

#include <QDBusContext>

namespace DesktopCommon {

ApplicationAdaptor::ApplicationAdaptor(QObject* parent, std::function<void()> activate)
    : QDBusAbstractAdaptor(parent)
    , m_activate(std::move(activate))
{
}

void ApplicationAdaptor::Activate(const QVariantMap&)
{
    if (m_activate)
        m_activate();
}

void ApplicationAdaptor::Open(const QStringList&, const QVariantMap& platformData)
{
    Activate(platformData); // the app opens no files: bring it forward
}

void ApplicationAdaptor::ActivateAction(const QString& name, const QVariantList&, const QVariantMap&)
{
    // The call's D-Bus context belongs to the exported object, the adaptor's parent, hence the
    // cast on parent(). A direct C++ call has no caller to answer, so nothing is sent.
    if (auto* context = dynamic_cast<QDBusContext*>(parent()); context && context->calledFromDBus())
        context->sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                QStringLiteral("Action inconnue : %1").arg(name));
}

} // namespace DesktopCommon
