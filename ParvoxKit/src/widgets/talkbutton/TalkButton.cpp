// The button's inputs (phase, mode, core ratio, backdrop), with the transitions they start, and
// the events it hands to its gestures and its frame clock.

#include "ParvoxKit/Widgets/TalkButton.h"

#include "ParvoxKit/Widgets/Haptics.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "TalkButtonPrivate.h"
#include "widgets/motion/DesktopMotion.h"
#include "widgets/motion/SpringAnimation.h"

#include <QEvent>
#include <QWindow>

namespace ParvoxKit {

namespace {

const Spring phaseMotion{0.35, 1.0, 0};

} // namespace

// The press spring rests at 0; the phase and symbol springs start at 1, the end of their run, so a
// new button shows its first phase without a transition. All three are children of q, which frees
// them.
TalkButtonPrivate::TalkButtonPrivate(TalkButton* q, Phase phase, bool locked, std::function<double()> level,
                                     double coreRatio, std::function<void()> start, std::function<void()> stop)
    : q(q), phase(phase), locked(locked), level(std::move(level)), coreRatio(coreRatio), start(std::move(start)),
      stop(std::move(stop)), clock(&TalkButton::referenceTime), pressSpring(new SpringAnimation(Theme::press(), 0, q)),
      phaseSpring(new SpringAnimation(phaseMotion, 1, q)),
      symbolSpring(new SpringAnimation(phaseMotion, 1, q))
{
}

TalkButton::TalkButton(Phase phase, bool locked, std::function<double()> level, double coreRatio,
                       std::function<void()> start, std::function<void()> stop, QWidget* parent)
    : QWidget(parent),
      d(std::make_unique<TalkButtonPrivate>(this, phase, locked, std::move(level), coreRatio, std::move(start),
                                            std::move(stop)))
{
    installAccessibility();
    setAttribute(Qt::WA_AcceptTouchEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Gives the first frame a look to start from, before any phase change has set one.
    d->fromLook = d->lookOf(phase);

    for (SpringAnimation* spring : {d->pressSpring, d->phaseSpring, d->symbolSpring})
        connect(spring, &SpringAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    d->frames.setTimerType(Qt::PreciseTimer);
    connect(&d->frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    DesktopMotion& desktop = DesktopMotion::instance();
    d->reduceMotion = desktop.reduceMotion();
    d->frozenTime = d->clock();
    d->moving = movesWithClock();
    // The desktop's setting can change after construction, since its answer may arrive late. A
    // true reduceMotionSet makes the button ignore it; clearing the flag after the call keeps the
    // next desktop change from being ignored. With this as context the connection ends with the
    // button, which the singleton outlives.
    connect(&desktop, &DesktopMotion::reduceMotionChanged, this, [this](bool reduce) {
        if (d->reduceMotionSet)
            return;
        setReduceMotion(reduce);
        d->reduceMotionSet = false;
    });
}

TalkButton::~TalkButton()
{
    // Closing our window during destruction reports its state to a half-destroyed button.
    disconnect(d->windowVisibility);
    if (d->window)
        d->window->removeEventFilter(this);
    d->frames.stop();
}

TalkButton::Phase TalkButton::phase() const
{
    return d->phase;
}

bool TalkButton::locked() const
{
    return d->locked;
}

double TalkButton::coreRatio() const
{
    return d->coreRatio;
}

void TalkButton::setLevel(std::function<double()> level)
{
    d->level = std::move(level);
}

void TalkButton::setStart(std::function<void()> start)
{
    d->start = std::move(start);
}

void TalkButton::setStop(std::function<void()> stop)
{
    d->stop = std::move(stop);
}

bool TalkButton::isPressed() const
{
    return d->pressed;
}

const std::optional<DynamicColor>& TalkButton::backdrop() const
{
    return d->backdrop;
}

void TalkButton::setPhase(Phase phase)
{
    if (phase == d->phase)
        return;
    // Symbol, colour and look are taken while the old phase still holds; read after the assignment
    // they would describe the new one and there would be nothing to blend from.
    const QString oldSymbol = symbolName();
    const QColor oldColor = symbolColor();
    d->fromLook = d->currentLook();
    d->phase = phase;
    // setValue() comes first, as animateTo() alone would find the spring already at 1 and do
    // nothing, or go on from the middle of an earlier transition.
    d->phaseSpring->setValue(0);
    d->phaseSpring->animateTo(1);
    if (symbolName() != oldSymbol || symbolColor() != oldColor) {
        d->fromSymbol = oldSymbol;
        d->fromSymbolColor = oldColor;
        d->symbolSpring->setValue(0);
        d->symbolSpring->animateTo(1);
    }
    // Taking no touches while busy cancels the one under way.
    if (phase == Phase::busy)
        cancelTouch();
    Haptics::impact(1.0);
    notifyAccessibleName();
    updateFrameClock();
    emit phaseChanged(phase);
    update();
}

void TalkButton::setLocked(bool locked)
{
    if (locked == d->locked)
        return;
    // Switching modes ends the gesture under way (in hold mode that calls stop).
    cancelTouch();
    // Read after cancelTouch(), whose stop callback may set another phase and so another symbol,
    // but before the mode changes. The gesture has thus ended under the mode it began in.
    const QString oldSymbol = symbolName();
    const QColor oldColor = symbolColor();
    d->locked = locked;
    if (symbolName() != oldSymbol) {
        d->fromSymbol = oldSymbol;
        d->fromSymbolColor = oldColor;
        d->symbolSpring->setValue(0);
        d->symbolSpring->animateTo(1);
    }
    notifyAccessibleName();
    emit lockedChanged(locked);
    updateFrameClock();
    update();
}

void TalkButton::setCoreRatio(double coreRatio)
{
    if (coreRatio == d->coreRatio)
        return;
    d->coreRatio = coreRatio;
    updateFrameClock(); // the rings' rate follows the core's size
    update();
}

void TalkButton::setBackdrop(std::optional<DynamicColor> backdrop)
{
    if (backdrop == d->backdrop)
        return;
    d->backdrop = std::move(backdrop);
    // With a backdrop every pixel is painted, so Qt may skip what lies behind; without one the
    // flag must go, or old pixels would show through the uncovered parts.
    setAttribute(Qt::WA_OpaquePaintEvent, d->backdrop.has_value());
    update();
}

bool TalkButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    // Losing the mouse grab goes the same way as the touches, as a press may get no release
    // afterwards.
    case QEvent::UngrabMouse:
        return touchEvent(event);
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Resize: { // the rings' frame rate follows the size
        // The base class goes first, so updateFrameClock() runs after the widget has handled the
        // event; its result is returned unchanged.
        const bool handled = QWidget::event(event);
        updateFrameClock();
        return handled;
    }
    default:
        return QWidget::event(event);
    }
}

} // namespace ParvoxKit
