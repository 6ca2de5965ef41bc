// The button to assistive technologies: its label for each phase and mode, its default action,
// and the one accessible element that carries them.

#include "TalkButtonAccessible.h"

#include "ParvoxKit/Widgets/TalkButton.h"
#include "TalkButtonPrivate.h"

#include <QAccessible>

namespace ParvoxKit {

// Called by each button's constructor; the static makes the factory go in once per process.
void TalkButton::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&TalkButtonAccessible::factory);
        return true;
    }();
    (void)installed;
}

QString TalkButton::accessibilityText() const
{
    switch (d->phase) {
    case Phase::idle:
        return d->locked ? QStringLiteral("Touchez pour parler") : QStringLiteral("Maintenez pour parler");
    case Phase::recording:
        return d->locked ? QStringLiteral("Enregistrement verrouillé, touchez pour envoyer")
                        : QStringLiteral("Enregistrement, relâchez pour envoyer");
    case Phase::leadSpeaking:
        return d->agentName + QStringLiteral(" parle");
    case Phase::busy:
        return QStringLiteral("Envoi en cours");
    }
    return {};
}

void TalkButton::setAgentName(const QString& agentName)
{
    if (agentName == d->agentName)
        return;
    d->agentName = agentName;
    // Only this phase puts the agent's name into the label.
    if (d->phase == Phase::leadSpeaking)
        notifyAccessibleName();
}

QString TalkButton::agentName() const
{
    return d->agentName;
}

// Calls the callbacks directly, past the gesture code, so it works the same in both modes. It
// changes no phase itself, and an empty callback is skipped.
void TalkButton::accessibilityPress()
{
    if (d->phase == Phase::recording) {
        if (d->stop)
            d->stop();
    } else if (d->start) {
        d->start();
    }
}

void TalkButton::notifyAccessibleName()
{
    // Saves building the event when no assistive technology is listening.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

TalkButtonAccessible::TalkButtonAccessible(TalkButton* button) : QAccessibleWidget(button, QAccessible::Button)
{
}

QAccessibleInterface* TalkButtonAccessible::factory(const QString& className, QObject* object)
{
    // Qt asks for each class name from the object's own up to its bases, so a subclass of
    // TalkButton also matches here, and a match makes the cast valid.
    if (className == QLatin1String(TalkButton::staticMetaObject.className()) && object && object->isWidgetType())
        return new TalkButtonAccessible(static_cast<TalkButton*>(object));
    return nullptr;
}

TalkButton* TalkButtonAccessible::button() const
{
    return static_cast<TalkButton*>(widget());
}

QString TalkButtonAccessible::text(QAccessible::Text t) const
{
    // The name is worked out at each query, so it follows phase and mode; other texts come from
    // QAccessibleWidget.
    if (t == QAccessible::Name)
        return button()->accessibilityText();
    return QAccessibleWidget::text(t);
}

QStringList TalkButtonAccessible::actionNames() const
{
    // Replaces the base class's list, so press is the one action offered, and doAction() ignores
    // other names.
    return {pressAction()};
}

void TalkButtonAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction())
        button()->accessibilityPress();
}

QStringList TalkButtonAccessible::keyBindingsForAction(const QString&) const
{
    return {};
}

} // namespace ParvoxKit
