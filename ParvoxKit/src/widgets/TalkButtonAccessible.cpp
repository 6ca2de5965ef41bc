/*
 * Presents a TalkButton to assistive technology as a push button. The factory builds the interface
 * for a matching widget, after which the name and the press go straight to the button, while other
 * texts come from the base class.
 */
#include "TalkButtonAccessible.h"

#include "ParvoxKit/TalkButton.h"

namespace ParvoxKit {

TalkButtonAccessible::TalkButtonAccessible(TalkButton* button) : QAccessibleWidget(button, QAccessible::Button)
{
}

QAccessibleInterface* TalkButtonAccessible::factory(const QString& className, QObject* object)
{
    // The widget check comes before the static_cast, which checks nothing itself.
    if (className == QLatin1String(TalkButton::staticMetaObject.className()) && object && object->isWidgetType())
        return new TalkButtonAccessible(static_cast<TalkButton*>(object));
    // Null lets Qt go on to its other factories.
    return nullptr;
}

TalkButton* TalkButtonAccessible::button() const
{
    return static_cast<TalkButton*>(widget());
}

QString TalkButtonAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return button()->accessibilityText();
    return QAccessibleWidget::text(t);
}

QStringList TalkButtonAccessible::actionNames() const
{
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
