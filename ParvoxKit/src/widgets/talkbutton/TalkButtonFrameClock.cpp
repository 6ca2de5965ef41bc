// The frame clock: frames while the drawing moves and can be seen, at the rate its motion needs
// (at most the screen's), none otherwise. It follows the events that change either (reduce motion, the phase, the
// window's activation, exposure and visibility); nothing is polled.

#include "ParvoxKit/Widgets/TalkButton.h"
#include "TalkButtonPrivate.h"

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
    d->clock = clock ? std::move(clock) : Clock(&TalkButton::referenceTime);
    d->frozenTime = d->clock();
    update();
}

bool TalkButton::reduceMotion() const
{
    return d->reduceMotion;
}

bool TalkButton::isAnimating() const
{
    return d->frames.isActive();
}

double TalkButton::frameTime() const
{
    return d->moving ? d->clock() : d->frozenTime;
}

void TalkButton::setReduceMotion(bool reduceMotion)
{
    d->reduceMotionSet = true;
    if (reduceMotion == d->reduceMotion)
        return;
    d->reduceMotion = reduceMotion;
    updateFrameClock();
    update();
}

// The idle breath only says "ready" to someone looking: like an app sent to the background on
// a phone, it rests while the window is not the active one. Recording, the agent speaking and
// sending show progress, so they move whenever they can be seen.
bool TalkButton::movesWithClock() const
{
    return !d->reduceMotion && (d->phase != Phase::idle || isActiveWindow());
}

void TalkButton::updateFrameClock()
{
    const bool moving = movesWithClock();
    if (d->moving && !moving)
        d->frozenTime = d->clock();
    if (d->moving != moving) {
        d->moving = moving;
        update();
    }

    const QWidget* top = window();
    const bool onScreen = isVisible() && !top->isMinimized() && (!d->window || d->window->isExposed());
    if (!moving || !onScreen) {
        d->frames.stop();
        return;
    }
    const int interval = frameIntervalMs();
    if (d->frames.isActive() && d->frames.interval() == interval)
        return;
    d->frames.start(interval);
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
    if (d->phase == Phase::idle) {
        needed = 15;
    } else if (d->phase == Phase::busy) {
        needed = hz;
    } else if (!(d->phase == Phase::recording && d->locked)) {
        const double ringsPerSecond = d->lookOf(d->phase).ringSpeed;
        const qreal coreRadius = d->coreRatio * std::min(width(), height()) / 2 * devicePixelRatioF();
        needed = std::clamp<qreal>(0.8 * coreRadius * ringsPerSecond / 2, 15, 30);
    }
    return std::max(1, int(std::lround(1000 / std::min(hz, needed))));
}

// Exposure reaches only the native window (hidden, minimised, fully covered), and a widget
// may be moved to another window while hidden: the button watches the one it is shown in.
void TalkButton::watchWindow()
{
    QWindow* handle = window()->windowHandle();
    if (handle == d->window)
        return;
    if (d->window)
        d->window->removeEventFilter(this);
    disconnect(d->windowVisibility);
    d->window = handle;
    if (!handle)
        return;
    handle->installEventFilter(this);
    d->windowVisibility = connect(handle, &QWindow::visibilityChanged, this, &TalkButton::updateFrameClock);
}

bool TalkButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == d->window && event->type() == QEvent::Expose)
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
