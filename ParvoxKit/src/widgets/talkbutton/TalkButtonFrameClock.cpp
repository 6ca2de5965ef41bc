// The frame clock: frames while the drawing moves and can be seen, at the rate its motion needs
// (at most the screen's), none otherwise. It follows the events that change either (reduce motion, the phase, the
// window's activation, exposure and visibility); nothing is polled.

#include "ParvoxKit/Widgets/TalkButton.h"

#include "TalkButtonLook.h"

#include <QEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace ParvoxKit {

namespace {

constexpr double secondsFrom1970To2001 = 978307200.0;

} // namespace

double TalkButton::referenceTime()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - secondsFrom1970To2001;
}

void TalkButton::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&TalkButton::referenceTime);
    m_frozenTime = m_clock();
    update();
}

double TalkButton::frameTime() const
{
    return m_moving ? m_clock() : m_frozenTime;
}

void TalkButton::setReduceMotion(bool reduceMotion)
{
    m_reduceMotionSet = true;
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    updateFrameClock();
    update();
}

// The idle breath only says "ready" to someone looking: like an app sent to the background on
// a phone, it rests while the window is not the active one. Recording, the agent speaking and
// sending show progress, so they move whenever they can be seen.
bool TalkButton::movesWithClock() const
{
    return !m_reduceMotion && (m_phase != Phase::idle || isActiveWindow());
}

void TalkButton::updateFrameClock()
{
    const bool moving = movesWithClock();
    if (m_moving && !moving)
        m_frozenTime = m_clock();
    if (m_moving != moving) {
        m_moving = moving;
        update();
    }

    const QWidget* top = window();
    const bool onScreen = isVisible() && !top->isMinimized() && (!m_window || m_window->isExposed());
    if (!moving || !onScreen) {
        m_frames.stop();
        return;
    }
    const int interval = frameIntervalMs();
    if (m_frames.isActive() && m_frames.interval() == interval)
        return;
    m_frames.start(interval);
}

// No faster than the eye can tell: at 15 frames a second the breath grows a third of a pixel a
// frame and the core's sweep (drawn in steps of 2.8°) still shows each step. The rings get the
// frames that keep them within about two device pixels of the last: their radius grows by at
// most 0.8 of the core's a cycle, so 19 frames a second on a 170 px button, 30 from 280 px. The
// lock ring's head moves faster and keeps 30; the spinner turns four times as fast again and
// keeps the screen's rate. Phase and press changes are sprung at the screen's rate apart.
int TalkButton::frameIntervalMs() const
{
    qreal hz = screen() ? screen()->refreshRate() : 60;
    if (hz < 1)
        hz = 60;
    qreal needed = 30;
    if (m_phase == Phase::idle) {
        needed = 15;
    } else if (m_phase == Phase::busy) {
        needed = hz;
    } else if (!(m_phase == Phase::recording && m_locked)) {
        const double ringsPerSecond = lookOf(m_phase).ringSpeed;
        const qreal coreRadius = m_coreRatio * std::min(width(), height()) / 2 * devicePixelRatioF();
        needed = std::clamp<qreal>(0.8 * coreRadius * ringsPerSecond / 2, 15, 30);
    }
    return std::max(1, int(std::lround(1000 / std::min(hz, needed))));
}

// Exposure reaches only the native window (hidden, minimised, fully covered), and a widget
// may be moved to another window while hidden: the button watches the one it is shown in.
void TalkButton::watchWindow()
{
    QWindow* handle = window()->windowHandle();
    if (handle == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_windowVisibility);
    m_window = handle;
    if (!handle)
        return;
    handle->installEventFilter(this);
    m_windowVisibility = connect(handle, &QWindow::visibilityChanged, this, &TalkButton::updateFrameClock);
}

bool TalkButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        updateFrameClock(); // the window has already taken its new exposure
    return QWidget::eventFilter(watched, event);
}

void TalkButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindow();
    updateFrameClock();
}

void TalkButton::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    cancelTouch();
    updateFrameClock();
}

} // namespace ParvoxKit
