// Touches and the mouse on the circular hit area, in hold mode (down starts, up or a cancelled
// gesture stops) and in locked mode (a tap starts, or stops while recording).

#include "ParvoxKit/Widgets/TalkButton.h"
#include "TalkButtonPrivate.h"

#include "widgets/motion/SpringAnimation.h"

#include <QMouseEvent>
#include <QTouchEvent>

namespace ParvoxKit {

bool TalkButton::insideHitArea(const QPointF& position) const
{
    // The circle's diameter is the shorter side, and comparing squared lengths avoids a square
    // root. A 100 by 60 button has radius 30, so a point exactly 30 from the centre still counts
    // (900 <= 900).
    const qreal side = std::min(width(), height());
    const QPointF d = position - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= side * side / 4;
}

bool TalkButton::beginTouch(const QPointF& position)
{
    // Busy only blocks new gestures; one already tracked still ends through endTouch or
    // cancelTouch.
    if (d->phase == Phase::busy || !insideHitArea(position))
        return false;
    d->tracking = true;
    if (!d->locked)
        setPressed(true);
    return true;
}

void TalkButton::endTouch(const QPointF& position)
{
    if (!d->tracking)
        return;
    // Cleared before setPressed runs the stop callback, so a nested end or cancel finds nothing
    // left to do.
    d->tracking = false;
    if (!d->locked) {
        setPressed(false);
        return;
    }
    // Locked mode: a tap, a press and a release on the button, is its default action.
    if (insideHitArea(position))
        accessibilityPress();
}

void TalkButton::cancelTouch()
{
    if (!d->tracking)
        return;
    d->tracking = false;
    // In locked mode beginTouch never set pressed, so this changes nothing and a cancelled tap
    // neither starts nor stops.
    setPressed(false);
}

void TalkButton::setPressed(bool pressed)
{
    // Makes start and stop run once per change, however often the same state is reported.
    if (pressed == d->pressed)
        return;
    d->pressed = pressed;
    d->pressSpring->animateTo(pressed ? 1 : 0);
    if (pressed) {
        if (d->start)
            d->start();
    } else if (d->stop) {
        d->stop();
    }
}

void TalkButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !d->tracking && beginTouch(event->position()))
        event->accept();
    else
        event->ignore();
}

void TalkButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !d->tracking) {
        event->ignore();
        return;
    }
    endTouch(event->position());
    event->accept();
}

bool TalkButton::touchEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin: {
        auto* touch = static_cast<QTouchEvent*>(event);
        const bool began = !touch->points().isEmpty() && !d->tracking && beginTouch(touch->points().first().position());
        // Qt sends the updates and the end of a touch only to a widget that accepted its
        // beginning.
        event->setAccepted(began);
        return began;
    }
    case QEvent::TouchUpdate:
        event->accept();
        return true;
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // An end without points is placed far outside the circle, so locked mode sees no tap; hold
        // mode stops wherever the finger lifts.
        endTouch(touch->points().isEmpty() ? QPointF(-1e6, -1e6) : touch->points().first().position());
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
    case QEvent::UngrabMouse:
        cancelTouch();
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

} // namespace ParvoxKit
