/*
 * Searches the whole object tree below a window for finite animations in the running state, and
 * keeps those whose nearest widget ancestor is visible. The result is a snapshot of borrowed
 * pointers, empty when nothing qualifies.
 */
#include "WindowTransitions.h"

#include <QAbstractAnimation>
#include <QWidget>

namespace WindowTransitions {

QList<QAbstractAnimation*> running(const QWidget* window)
{
    QList<QAbstractAnimation*> found;
    for (QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>()) {
        // totalDuration() is -1 for an undefined duration or an infinite loop count.
        if (animation->state() != QAbstractAnimation::Running || animation->totalDuration() < 0)
            continue;
        QObject* owner = animation->parent();
        // An animation's parent may be a group or another plain object, so climb to the first
        // widget.
        while (owner && !owner->isWidgetType())
            owner = owner->parent();
        if (owner && static_cast<QWidget*>(owner)->isVisible())
            found.append(animation);
    }
    return found;
}

} // namespace WindowTransitions
