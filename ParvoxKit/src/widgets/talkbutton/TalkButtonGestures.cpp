// Touches and the mouse on the circular hit area, in hold mode (down starts, up or a cancelled
// gesture stops) and in locked mode (a tap starts, or stops while recording).

#include "ParvoxKit/Widgets/TalkButton.h"

#include "widgets/motion/SpringAnimation.h"

#include <QMouseEvent>
#include <QTouchEvent>

namespace ParvoxKit {

bool TalkButton::insideHitArea(const QPointF& position) const
{
    const qreal side = std::min(width(), height());
    const QPointF d = position - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= side * side / 4;
}

bool TalkButton::beginTouch(const QPointF& position)
{
    if (m_phase == Phase::busy || !insideHitArea(position))
        return false;
    m_tracking = true;
    if (!m_locked)
        setPressed(true);
    return true;
}

void TalkButton::endTouch(const QPointF& position)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    if (!m_locked) {
        setPressed(false);
        return;
    }
    // Locked mode: a tap, a press and a release on the button, is its default action.
    if (insideHitArea(position))
        accessibilityPress();
}

void TalkButton::cancelTouch()
{
    if (!m_tracking)
        return;
    m_tracking = false;
    setPressed(false);
}

void TalkButton::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    m_pressSpring->animateTo(pressed ? 1 : 0);
    if (pressed) {
        if (m_start)
            m_start();
    } else if (m_stop) {
        m_stop();
    }
}

void TalkButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_tracking && beginTouch(event->position()))
        event->accept();
    else
        event->ignore();
}

void TalkButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_tracking) {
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
        const bool began = !touch->points().isEmpty() && !m_tracking && beginTouch(touch->points().first().position());
        event->setAccepted(began);
        return began;
    }
    case QEvent::TouchUpdate:
        event->accept();
        return true;
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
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
