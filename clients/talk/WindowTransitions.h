#pragma once
// The transitions under way in a window: the running animations of its visible widgets (the
// springs of presses, phases and symbols, the status pill's pulse and text roll). Endless
// motion, such as the talk button's frame clock or a looping animation, is not a transition.

#include <QList>

class QAbstractAnimation;
class QWidget;

namespace WindowTransitions {

QList<QAbstractAnimation*> running(const QWidget* window);

} // namespace WindowTransitions
