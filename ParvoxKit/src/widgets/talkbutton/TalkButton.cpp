// The button's inputs (phase, mode, core ratio, backdrop), with the transitions they start, and
// the events it hands to its gestures and its frame clock.

#include "ParvoxKit/Widgets/TalkButton.h"

#include "ParvoxKit/Widgets/Haptics.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "TalkButtonCanvas.h"
#include "TalkButtonLook.h"
#include "widgets/motion/DesktopMotion.h"
#include "widgets/motion/SpringAnimation.h"

#include <QEvent>
#include <QWindow>

namespace ParvoxKit {

namespace {

const Spring phaseSpring{0.35, 1.0, 0};

} // namespace

TalkButton::TalkButton(Phase phase, bool locked, std::function<double()> level, double coreRatio,
                       std::function<void()> start, std::function<void()> stop, QWidget* parent)
    : QWidget(parent), m_phase(phase), m_locked(locked), m_level(std::move(level)), m_coreRatio(coreRatio),
      m_start(std::move(start)), m_stop(std::move(stop)), m_clock(&TalkButton::referenceTime),
      m_pressSpring(new SpringAnimation(Theme::press(), 0, this)),
      m_phaseSpring(new SpringAnimation(phaseSpring, 1, this)),
      m_symbolSpring(new SpringAnimation(phaseSpring, 1, this)), m_fromLook(std::make_unique<Look>())
{
    installAccessibility();
    setAttribute(Qt::WA_AcceptTouchEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    *m_fromLook = lookOf(phase);

    for (SpringAnimation* spring : {m_pressSpring, m_phaseSpring, m_symbolSpring})
        connect(spring, &SpringAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    DesktopMotion& desktop = DesktopMotion::instance();
    m_reduceMotion = desktop.reduceMotion();
    m_frozenTime = m_clock();
    m_moving = movesWithClock();
    connect(&desktop, &DesktopMotion::reduceMotionChanged, this, [this](bool reduce) {
        if (m_reduceMotionSet)
            return;
        setReduceMotion(reduce);
        m_reduceMotionSet = false;
    });
}

TalkButton::~TalkButton()
{
    // Closing our window during destruction reports its state to a half-destroyed button.
    disconnect(m_windowVisibility);
    if (m_window)
        m_window->removeEventFilter(this);
    m_frames.stop();
}

void TalkButton::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    const QString oldSymbol = symbolName();
    const QColor oldColor = symbolColor();
    *m_fromLook = currentLook();
    m_phase = phase;
    m_phaseSpring->setValue(0);
    m_phaseSpring->animateTo(1);
    if (symbolName() != oldSymbol || symbolColor() != oldColor) {
        m_fromSymbol = oldSymbol;
        m_fromSymbolColor = oldColor;
        m_symbolSpring->setValue(0);
        m_symbolSpring->animateTo(1);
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
    if (locked == m_locked)
        return;
    // Switching modes ends the gesture under way (in hold mode that calls stop).
    cancelTouch();
    const QString oldSymbol = symbolName();
    const QColor oldColor = symbolColor();
    m_locked = locked;
    if (symbolName() != oldSymbol) {
        m_fromSymbol = oldSymbol;
        m_fromSymbolColor = oldColor;
        m_symbolSpring->setValue(0);
        m_symbolSpring->animateTo(1);
    }
    notifyAccessibleName();
    emit lockedChanged(locked);
    updateFrameClock();
    update();
}

void TalkButton::setCoreRatio(double coreRatio)
{
    if (coreRatio == m_coreRatio)
        return;
    m_coreRatio = coreRatio;
    update();
}

void TalkButton::setBackdrop(std::optional<DynamicColor> backdrop)
{
    if (backdrop == m_backdrop)
        return;
    m_backdrop = std::move(backdrop);
    setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.has_value());
    update();
}

bool TalkButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::UngrabMouse:
        return touchEvent(event);
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Resize: { // the rings' frame rate follows the size
        const bool handled = QWidget::event(event);
        updateFrameClock();
        return handled;
    }
    default:
        return QWidget::event(event);
    }
}

} // namespace ParvoxKit
