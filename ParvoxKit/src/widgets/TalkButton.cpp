/*
 * Implements a round push-to-talk button that is held down, or tapped when locked. Mouse and touch
 * events pass through beginTouch, endTouch and cancelTouch, which call the start and stop
 * callbacks; the phase itself changes only through setPhase. A phase change starts springs that
 * blend the old look into the new one. A timer at the screen's refresh rate asks for repaints, and
 * each paint has frameAt compute a TalkButtonFrame from the time, springs and level, then draws it
 * as an image or as vectors, with the symbol on top.
 */
#include "ParvoxKit/TalkButton.h"

#include "BlurredDisc.h"
#include "DesktopMotion.h"
#include "ParvoxKit/Haptics.h"
#include "ParvoxKit/Pairing.h"
#include "ParvoxKit/SpringAnimation.h"
#include "ParvoxKit/Theme.h"
#include "SymbolCache.h"
#include "TalkButtonAccessible.h"
#include "TalkButtonCanvas.h"
#include "TalkButtonFrame.h"

#include <QAccessible>
#include <QConicalGradient>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTouchEvent>
#include <QWindow>
#include <array>
#include <chrono>
#include <cmath>

namespace ParvoxKit {

namespace {

const Spring phaseSpring{0.35, 1.0, 0};
constexpr double secondsFrom1970To2001 = 978307200.0;
const QString speakerSymbol = QStringLiteral("speaker.wave.3.fill");

QColor withAlpha(QColor c, double alpha)
{
    // Scales the alpha the colour already has, so fading a half-transparent colour by 0.5 leaves a
    // quarter.
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

QColor mix(const QColor& a, const QColor& b, double p)
{
    const auto lerp = [p](float x, float y) { return x + (y - x) * float(p); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

double fraction(double x)
{
    // Stays in 0 to 1 for negative input too: −0.25 gives 0.75.
    return x - std::floor(x);
}

// Qt measures arcs counter-clockwise from three o'clock; the drawing's angles run clockwise.
void strokeArc(QPainter& painter, const QPointF& center, qreal radius, double fromTurn, double toTurn)
{
    // drawArc counts in sixteenths of a degree, so a clockwise quarter turn becomes a span of
    // −1440.
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    painter.drawArc(box, int(std::lround(-fromTurn * 360 * 16)), int(std::lround(-(toTurn - fromTurn) * 360 * 16)));
}

// The lock ring's sweep: clear at the arc's tail (0°), Theme::live at 40 % halfway, solid at its
// head (108°). QConicalGradient turns counter-clockwise, so clockwise angle θ sits at 1 − θ/360;
// the rest of the circle keeps the nearer end's colour.
QConicalGradient lockGradient(const QPointF& center, double alpha)
{
    const QColor live = Theme::live();
    const QColor clear = withAlpha(live, 0);
    QConicalGradient g(center, 0);
    g.setColorAt(0.0, clear);
    // The unused part, 0 to 0.7, changes colour at its middle. A round cap reaching past the head
    // thus stays solid, and one reaching behind the tail stays clear.
    g.setColorAt(0.35, clear);
    g.setColorAt(0.3501, withAlpha(live, alpha));
    g.setColorAt(0.7, withAlpha(live, alpha));
    g.setColorAt(0.85, withAlpha(live, 0.4 * alpha));
    g.setColorAt(1.0, clear);
    return g;
}

// The speaker symbol split into its body and its three waves, for the variable-colour effect.
// The shipped icon draws the waves as arcs about (5.525, 8) of its 16-unit box, radii 4, 6
// and 8, right of x = 7.5; the body lies left of it.
std::array<QPixmap, 4> speakerLayers(const QColor& color, qreal side, qreal dpr)
{
    static QHash<QString, std::array<QPixmap, 4>> cache;
    const QString key = QString::number(color.rgba(), 16) + QLatin1Char('|') + QString::number(side) + QLatin1Char('|')
        + QString::number(dpr);
    if (auto it = cache.find(key); it != cache.end())
        return *it;
    if (cache.size() > 32)
        cache.clear();
    const QPixmap whole = SymbolCache::pixmap(speakerSymbol, color, side, dpr);
    // width() counts device pixels whatever the pixmap's ratio, so a 32-pixel symbol has a unit of
    // 2.
    const qreal pixels = whole.width();
    const qreal unit = pixels / 16.0;
    std::array<QPixmap, 4> layers;
    for (int i = 0; i < 4; ++i) {
        QPixmap layer(whole.size());
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        if (i == 0) {
            clip.addRect(QRectF(0, 0, 7.5 * unit, pixels));
        } else {
            // The band edges lie between the arcs' radii: the first wave is cut out from 3 to 5,
            // the second from 5 to 7, the third from 7 to 9.8. Index 0 is not used as an outer
            // edge, since the body has its own clip.
            static const qreal bands[4] = {3.0, 5.0, 7.0, 9.8};
            const QPointF c(5.525 * unit, 8 * unit);
            QPainterPath outer, inner, right;
            outer.addEllipse(c, bands[i] * unit, bands[i] * unit);
            inner.addEllipse(c, bands[i - 1] * unit, bands[i - 1] * unit);
            // Without this cut the rings would also pick up parts of the body.
            right.addRect(QRectF(7.5 * unit, 0, pixels, pixels));
            clip = outer.subtracted(inner).intersected(right);
        }
        p.setClipPath(clip);
        QPixmap plain = whole;
        // At ratio 1 the copy is drawn pixel for pixel onto the layer, which has no ratio of its
        // own yet.
        plain.setDevicePixelRatio(1);
        p.drawPixmap(0, 0, plain);
        p.end();
        layer.setDevicePixelRatio(dpr);
        layers[i] = layer;
    }
    cache.insert(key, layers);
    return layers;
}

// Iterative variable colour: the waves light up one after another, then rest, once a cycle.
double waveOpacity(int wave, double t)
{
    constexpr double cycle = 1.2;
    // u runs from 0 to 4 in a cycle. The first wave peaks at u = 0.5, 0.15 s in, and the third at
    // 2.5, 0.75 s in; from 3.5 on all three rest at 0.3.
    const double u = fraction(t / cycle) * 4;
    return 0.3 + 0.7 * std::max(0.0, 1 - std::abs(u - (wave + 0.5)));
}

// A circle outline of the given line width centred on radius, filled as an annulus: Qt's
// stroker costs far more than the rasterizer on wide antialiased circles.
void fillRing(QPainter& painter, const QPointF& center, qreal radius, qreal lineWidth, const QBrush& brush)
{
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    const qreal outer = radius + lineWidth / 2;
    // A line wider than the circle would give a negative inner radius; at 0 the ring becomes a
    // full disc.
    const qreal inner = std::max<qreal>(0, radius - lineWidth / 2);
    ring.addEllipse(center, outer, outer);
    ring.addEllipse(center, inner, inner);
    painter.fillPath(ring, brush);
}

// The nearest point on whole device pixels, where Qt copies an image instead of resampling it.
QPointF snappedToPixels(const QPointF& point, qreal dpr)
{
    // At a ratio of 1.5, 10.2 is 15.3 device pixels, rounds to 15 and comes back as 10.
    return {std::round(point.x() * dpr) / dpr, std::round(point.y() * dpr) / dpr};
}

void installAccessibility()
{
    // The static initializer runs once per process, so further buttons do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&TalkButtonAccessible::factory);
        return true;
    }();
    (void)installed;
}

} // namespace

// What a phase looks like, in values that can be blended. rings, lock and spinner are strengths
// from 0 to 1, ringSpeed is in cycles per second and sweepRate in degrees per second.
struct TalkButton::Look {
    QColor phase;
    QColor tail;
    double rings = 0;
    double ringSpeed = 0.9;
    double sweepRate = 25;
    double lock = 0;
    double spinner = 0;
    double breathAmplitude = 0;

    static Look blend(const Look& a, const Look& b, double p)
    {
        Look r;
        r.phase = mix(a.phase, b.phase, p);
        r.tail = mix(a.tail, b.tail, p);
        r.rings = a.rings + (b.rings - a.rings) * p;
        // The two speeds are picked, not blended. They are multiplied by a time counted from 2001,
        // so a tiny change of speed would throw the rings and the sweep through many turns. Rings
        // that are fading out keep their old speed.
        r.ringSpeed = b.rings > 0 ? b.ringSpeed : a.ringSpeed;
        r.sweepRate = b.sweepRate;
        r.lock = a.lock + (b.lock - a.lock) * p;
        r.spinner = a.spinner + (b.spinner - a.spinner) * p;
        r.breathAmplitude = a.breathAmplitude + (b.breathAmplitude - a.breathAmplitude) * p;
        return r;
    }
};

// The phase and symbol springs start at 1, their finished position, so the first paint shows the
// given phase without a transition.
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

    // Each spring step asks for its own repaint, so transitions still show when the frame timer is
    // stopped.
    for (SpringAnimation* spring : {m_pressSpring, m_phaseSpring, m_symbolSpring})
        connect(spring, &SpringAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    // A coarse timer may be off by about 5 %, which would make the frames uneven.
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    DesktopMotion& desktop = DesktopMotion::instance();
    m_reduceMotion = desktop.reduceMotion();
    // Needed when reduced motion is already on at the start, as frameTime then returns this value.
    m_frozenTime = m_clock();
    connect(&desktop, &DesktopMotion::reduceMotionChanged, this, [this](bool reduce) {
        // A value set through setReduceMotion outranks the desktop's. The desktop's own change
        // goes through the same setter, which raises the flag, so it is lowered again afterwards.
        if (m_reduceMotionSet)
            return;
        setReduceMotion(reduce);
        m_reduceMotionSet = false;
    });
}

TalkButton::~TalkButton()
{
    // Closing our window during destruction reports its visibility to a half-destroyed button.
    disconnect(m_windowVisibility);
    m_frames.stop();
}

double TalkButton::referenceTime()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - secondsFrom1970To2001;
}

void TalkButton::setClock(Clock clock)
{
    // An empty clock restores the default. The frozen time is read anew so that it belongs to the
    // clock now in use.
    m_clock = clock ? std::move(clock) : Clock(&TalkButton::referenceTime);
    m_frozenTime = m_clock();
    update();
}

double TalkButton::frameTime() const
{
    return m_reduceMotion ? m_frozenTime : m_clock();
}

double TalkButton::clampLevel(double level)
{
    // NaN compares false with both bounds and would pass through std::clamp unchanged.
    if (std::isnan(level))
        return 0;
    return std::clamp(level, 0.0, 1.0);
}

double TalkButton::breath(Phase phase, double t)
{
    return phase == Phase::idle ? 1 + 0.03 * std::sin(2 * t) : 1;
}

// Describes a phase at rest. Strengths a case does not set stay 0, so blending towards that phase
// fades those parts out. Colours are resolved at each call rather than stored, except in the look
// kept as the start of a transition.
TalkButton::Look TalkButton::lookOf(Phase phase) const
{
    Look look;
    switch (phase) {
    case Phase::idle:
        look.phase = Theme::ink().resolve(this);
        look.tail = withAlpha(look.phase, 0.82);
        look.breathAmplitude = 0.03;
        break;
    case Phase::recording:
    case Phase::leadSpeaking:
        look.phase = Theme::live();
        look.tail = withAlpha(look.phase, 0.75);
        look.rings = 1;
        look.ringSpeed = phase == Phase::recording ? 0.9 : 0.6;
        look.sweepRate = phase == Phase::leadSpeaking ? 120 : 25;
        look.lock = phase == Phase::recording && m_locked ? 1 : 0;
        break;
    case Phase::busy:
        look.phase = Theme::gray().resolve(this);
        look.tail = withAlpha(look.phase, 0.7);
        look.spinner = 1;
        break;
    }
    return look;
}

TalkButton::Look TalkButton::currentLook() const
{
    const Look target = lookOf(m_phase);
    // At rest the target is used directly, so m_fromLook matters only during a transition.
    if (m_phaseSpring->state() != QAbstractAnimation::Running)
        return target;
    return Look::blend(*m_fromLook, target, std::clamp(m_phaseSpring->value(), 0.0, 1.0));
}

QString TalkButton::symbolName() const
{
    switch (m_phase) {
    case Phase::idle: return QStringLiteral("mic.fill");
    case Phase::recording: return m_locked ? QStringLiteral("lock.fill") : QStringLiteral("waveform");
    case Phase::leadSpeaking: return speakerSymbol;
    case Phase::busy: return {};
    }
    return {};
}

QColor TalkButton::symbolColor() const
{
    return m_phase == Phase::idle ? Theme::paper().resolve(this) : QColor(Qt::white);
}

void TalkButton::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    // Symbol, colour and look all derive from m_phase, so they are read before it changes.
    // currentLook may itself be a blend: a change in mid-transition goes on from what is on screen
    // instead of jumping.
    const QString oldSymbol = symbolName();
    const QColor oldColor = symbolColor();
    *m_fromLook = currentLook();
    m_phase = phase;
    // The spring is put back to 0, the old look, before it runs to 1, the new one.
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
    emit phaseChanged(phase);
    update();
}

void TalkButton::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    // Switching modes ends the gesture under way (in hold mode that calls stop).
    cancelTouch();
    // Read after cancelTouch, because its stop callback may have changed the phase.
    const QString oldSymbol = symbolName();
    const QColor oldColor = symbolColor();
    m_locked = locked;
    // The lock shows in the symbol only while recording; in the other phases there is nothing to
    // cross-fade.
    if (symbolName() != oldSymbol) {
        m_fromSymbol = oldSymbol;
        m_fromSymbolColor = oldColor;
        m_symbolSpring->setValue(0);
        m_symbolSpring->animateTo(1);
    }
    notifyAccessibleName();
    emit lockedChanged(locked);
    update();
}

void TalkButton::setCoreRatio(double coreRatio)
{
    if (coreRatio == m_coreRatio)
        return;
    m_coreRatio = coreRatio;
    update();
}

QString TalkButton::accessibilityText() const
{
    switch (m_phase) {
    case Phase::idle:
        return m_locked ? QStringLiteral("Touchez pour parler") : QStringLiteral("Maintenez pour parler");
    case Phase::recording:
        return m_locked ? QStringLiteral("Enregistrement verrouillé, touchez pour envoyer")
                        : QStringLiteral("Enregistrement, relâchez pour envoyer");
    case Phase::leadSpeaking:
        return Pairing::agentName() + QStringLiteral(" parle");
    case Phase::busy:
        return QStringLiteral("Envoi en cours");
    }
    return {};
}

void TalkButton::accessibilityPress()
{
    // Acts as a toggle in both modes, since an assistive press has no release that could end a
    // hold: one press starts, the next one during recording stops.
    if (m_phase == Phase::recording) {
        if (m_stop)
            m_stop();
    } else if (m_start) {
        m_start();
    }
}

void TalkButton::notifyAccessibleName()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void TalkButton::setReduceMotion(bool reduceMotion)
{
    // Set even when the value stays the same, so that an explicit choice equal to the desktop's
    // still holds when the desktop changes.
    m_reduceMotionSet = true;
    if (reduceMotion == m_reduceMotion)
        return;
    if (reduceMotion)
        m_frozenTime = m_clock();
    m_reduceMotion = reduceMotion;
    updateFrameClock();
    update();
}

void TalkButton::updateFrameClock()
{
    const QWidget* top = window();
    // No frames are drawn while the button is hidden, its window is minimized or motion is
    // reduced. Whatever changes one of these must call updateFrameClock.
    const bool run = isVisible() && !m_reduceMotion && !(top && top->isMinimized());
    if (!run) {
        m_frames.stop();
        return;
    }
    if (m_frames.isActive())
        return;
    qreal hz = screen() ? screen()->refreshRate() : 60;
    // A refresh rate below 1 cannot give a usable interval and counts as 60 Hz.
    if (hz < 1)
        hz = 60;
    // 60 Hz gives 17 ms and 144 Hz gives 7 ms; the minimum of 1 avoids a timer that fires without
    // pause.
    m_frames.start(std::max(1, int(std::lround(1000 / hz))));
}

void TalkButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QWindow* handle = window()->windowHandle()) {
        // The button may be shown again, perhaps in another window, so the old connection goes
        // first; otherwise updates would pile up or follow the wrong window.
        disconnect(m_windowVisibility);
        m_windowVisibility = connect(handle, &QWindow::visibilityChanged, this, &TalkButton::updateFrameClock);
    }
    updateFrameClock();
}

void TalkButton::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hold under way ends here and calls stop, because a hidden button may never see the
    // release.
    cancelTouch();
    updateFrameClock();
}

// --- touches

bool TalkButton::insideHitArea(const QPointF& position) const
{
    // The hit area is the circle inscribed in the centred square: at 100 × 60 its radius is 30.
    // Comparing squares avoids a root.
    const qreal side = std::min(width(), height());
    const QPointF d = position - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= side * side / 4;
}

bool TalkButton::beginTouch(const QPointF& position)
{
    if (m_phase == Phase::busy || !insideHitArea(position))
        return false;
    // Set before setPressed, whose start callback may switch to busy; cancelTouch must then find a
    // touch to cancel.
    m_tracking = true;
    if (!m_locked)
        setPressed(true);
    return true;
}

void TalkButton::endTouch(const QPointF& position)
{
    if (!m_tracking)
        return;
    // Cleared before any callback, so a phase change made by one finds no touch left to cancel.
    m_tracking = false;
    // In hold mode the release counts wherever it happens; the position matters only for a tap in
    // locked mode.
    if (!m_locked) {
        setPressed(false);
        return;
    }
    // Locked mode: a tap is a press and a release on the button.
    if (!insideHitArea(position))
        return;
    if (m_phase == Phase::recording) {
        if (m_stop)
            m_stop();
    } else if (m_start) {
        m_start();
    }
}

void TalkButton::cancelTouch()
{
    if (!m_tracking)
        return;
    m_tracking = false;
    // In locked mode the button was not pressed, so this does nothing and a cancelled tap calls
    // neither callback.
    setPressed(false);
}

void TalkButton::setPressed(bool pressed)
{
    // Start and stop stay paired: a repeated value returns here, and m_pressed is updated before
    // the callback so that a nested call does not fire it twice.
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
    // While a touch is tracked a mouse press is refused, so one gesture cannot start inside
    // another.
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

bool TalkButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin: {
        auto* touch = static_cast<QTouchEvent*>(event);
        const bool began = !touch->points().isEmpty() && !m_tracking && beginTouch(touch->points().first().position());
        // Qt sends the later events of a touch only to a widget that accepted its beginning.
        event->setAccepted(began);
        return began;
    }
    case QEvent::TouchUpdate:
        event->accept();
        return true;
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // Without a point the release counts as far outside: it ends a hold but is not a tap.
        endTouch(touch->points().isEmpty() ? QPointF(-1e6, -1e6) : touch->points().first().position());
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
    // Once the mouse grab is taken away no release will follow, so this is treated like a
    // cancelled touch.
    case QEvent::UngrabMouse:
        cancelTouch();
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

// --- drawing

void TalkButton::setBackdrop(std::optional<DynamicColor> backdrop)
{
    if (backdrop == m_backdrop)
        return;
    m_backdrop = std::move(backdrop);
    // With this attribute Qt no longer clears the widget before painting, so paintEvent has to
    // cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.has_value());
    update();
}

void TalkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_backdrop) {
        // The square paints itself; the strips beside it when the button is not square.
        const int side = std::min(width(), height());
        const QColor color = m_backdrop->resolve(this);
        if (width() > side) {
            // Each strip reaches a pixel under the square, whose edge can fall between pixels: at
            // 101 × 60 the square begins at 20.5 while left is 20.
            const int left = (width() - side) / 2;
            painter.fillRect(QRect(0, 0, left + 1, height()), color);
            painter.fillRect(QRect(left + side - 1, 0, width() - left - side + 1, height()), color);
        } else if (height() > side) {
            const int top = (height() - side) / 2;
            painter.fillRect(QRect(0, 0, width(), top + 1), color);
            painter.fillRect(QRect(0, top + side - 1, width(), height() - top - side + 1), color);
        }
    }
    paintFrame(painter, QRectF(rect()), frameTime());
}

TalkButtonFrame TalkButton::frameAt(qreal side, double t) const
{
    TalkButtonFrame f;
    const qreal core = m_coreRatio * side;
    const Look look = currentLook();
    // The level callback is asked only while recording; in other phases, or without a callback,
    // the level is 0.
    const double lev = m_phase == Phase::recording && m_level ? clampLevel(m_level()) : 0;
    // The amplitude comes from the blended look, so breathing fades in and out with the phase.
    const double breath = 1 + look.breathAmplitude * std::sin(2 * t);
    const double pressScale = 1 - 0.05 * m_pressSpring->value();
    f.phase = look.phase;
    f.tail = look.tail;
    f.paper = Theme::paper().resolve(this);
    if (m_backdrop) {
        f.backdrop = m_backdrop->resolve(this);
        f.backdrop.setAlpha(255);
    }

    const double glowScale = breath + 0.25 * lev;
    f.glowRadius = 0.625 * core * glowScale;
    f.glowSigma = BlurredDisc::sigmaForRadius(0.08 * side) * glowScale;

    // Three rings a third of a cycle apart grow out of the core and fade; louder is brighter
    // and wider. Each is a core-sized circle outline drawn inside its bounds, then scaled.
    if (look.rings > 0.001) {
        for (int i = 0; i < 3; ++i) {
            // At t = 0 the rings stand at 0, 1/3 and 2/3 of their cycle.
            const double p = fraction(i / 3.0 + t * look.ringSpeed);
            const double scale = 1 + p * (0.45 + 0.35 * lev);
            // The factor 1 − p brings a ring to nothing as it reaches full size, so its jump back
            // to the core is not seen. Full size is 1.45 times the core in silence and 1.8 at the
            // highest level.
            f.rings[size_t(i)] = {(core / 2 - 1) * scale, 2 * scale, (0.5 + 0.5 * lev) * (1 - p) * look.rings};
        }
        f.ringCount = 3;
    }

    const double coreScale = (1 + 0.06 * lev) * breath * pressScale;
    // Level, breath and press multiply into one scale, which the core's radius, rim and highlight
    // share so that they move together.
    f.coreRadius = core / 2 * coreScale;
    f.coreScale = coreScale;
    f.shadowRadius = f.coreRadius;
    f.shadowSigma = BlurredDisc::sigmaForRadius(0.06 * side);
    f.shadowOffsetY = 0.02 * side;
    // At 25° per second a turn takes 14.4 s, at 120° it takes 3 s.
    f.sweepTurn = fraction(t * look.sweepRate / 360);
    f.highlightRadius = 0.8 * core * coreScale;

    // The ring turns once in 4 s. Its span of 0.3 turn is the 108° that lockGradient is built for,
    // so the two must change together.
    f.lock = {look.lock, 1.12 * core / 2, 5, fraction(t / 4), 0.3};
    f.lockGlowSigma = BlurredDisc::sigmaForRadius(6);
    f.lockColor = Theme::live();
    // 480° per second is a full turn every 0.75 s.
    f.spinner = {0.85 * look.spinner, 0.36 * core / 2, 3, fraction(t * 480 / 360), 0.7};
    return f;
}

void TalkButton::paintFrame(QPainter& painter, const QRectF& bounds, double t)
{
    const qreal side = std::min(bounds.width(), bounds.height());
    if (side <= 0)
        return;
    const QPointF c = bounds.center();
    const TalkButtonFrame f = frameAt(side, t);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Straight into pixels when they map one to one; drawn with gradients and strokes otherwise.
    if (painter.transform().type() <= QTransform::TxTranslate && !m_vectorOnly) {
        if (!m_canvas)
            m_canvas = std::make_unique<TalkButtonCanvas>();
        const QImage& image = m_canvas->render(f, side, dpr);
        // An opaque image (on a backdrop) is not even blended, only copied.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(snappedToPixels(c - QPointF(side / 2, side / 2), dpr), image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    } else {
        if (f.backdrop.isValid())
            painter.fillRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), f.backdrop);
        paintVector(painter, c, f);
    }

    const qreal fontSize = 0.28 * m_coreRatio * side;
    // While the symbol spring runs both symbols are drawn. At s = 0.25 the old one has opacity
    // 0.75 and scale 0.9, the new one opacity 0.25 and scale 0.7.
    const bool replacing = m_symbolSpring->state() == QAbstractAnimation::Running;
    const double s = std::clamp(m_symbolSpring->value(), 0.0, 1.0);
    if (replacing && !m_fromSymbol.isEmpty())
        paintSymbol(painter, c, fontSize, m_fromSymbol, m_fromSymbolColor, 1 - s, 1 - 0.4 * s, t);
    const QString symbol = symbolName();
    // The busy phase has no symbol, which leaves the centre to the spinner.
    if (!symbol.isEmpty())
        paintSymbol(painter, c, fontSize, symbol, symbolColor(), replacing ? s : 1, replacing ? 0.6 + 0.4 * s : 1, t);
    painter.restore();
}

void TalkButton::paintVector(QPainter& painter, const QPointF& c, const TalkButtonFrame& f) const
{
    // 1. Glow.
    BlurredDisc::paint(painter, c, f.glowRadius, f.glowSigma, withAlpha(f.phase, f.glowAlpha));

    // 2. Rings.
    for (int i = 0; i < f.ringCount; ++i) {
        const auto& ring = f.rings[size_t(i)];
        fillRing(painter, c, ring.radius, ring.width, withAlpha(f.phase, ring.alpha));
    }

    // 3. Core: shadow, angular sweep, highlight from the top-leading corner, rim.
    const qreal r = f.coreRadius;
    BlurredDisc::paint(painter, c + QPointF(0, f.shadowOffsetY), f.shadowRadius, f.shadowSigma,
                       withAlpha(f.phase, f.shadowAlpha));
    // The angle is negated because Qt turns counter-clockwise and the sweep should run clockwise.
    // Equal colours at 0 and 1 hide the seam.
    QConicalGradient sweep(c, -f.sweepTurn * 360);
    sweep.setColorAt(0, f.phase);
    sweep.setColorAt(0.5, f.tail);
    sweep.setColorAt(1, f.phase);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sweep);
    painter.drawEllipse(c, r, r);
    // The centre is the top-left corner of the core's bounding square. The radius equals 1.6 r and
    // the core's middle lies about 1.41 r away, so the highlight fades out just beyond the middle.
    QRadialGradient highlight(c - QPointF(r, r), f.highlightRadius);
    highlight.setColorAt(0, withAlpha(f.paper, f.highlightAlpha));
    highlight.setColorAt(1, withAlpha(f.paper, 0));
    painter.setBrush(highlight);
    painter.drawEllipse(c, r, r);
    // The rim is drawn half its width inside r, so its outer edge meets the core's edge exactly.
    fillRing(painter, c, r - 0.5 * f.coreScale, f.coreScale, withAlpha(f.paper, f.rimAlpha));

    // 4. Lock ring, fading from its tail to its head, with a glow: the same arc, wider and fainter.
    if (f.lock.alpha > 0.001) {
        painter.save();
        painter.translate(c);
        // The painter is turned rather than the arc, so the gradient, which is fixed to angle 0,
        // turns with it.
        painter.rotate(f.lock.startTurn * 360);
        // Three faint strokes, from widest to narrowest, add up towards the line and give a soft
        // edge without a blur.
        for (const auto& [extra, alpha] : {std::pair{12.0, 0.12}, std::pair{7.0, 0.18}, std::pair{3.0, 0.3}}) {
            painter.setPen(QPen(QBrush(lockGradient(QPointF(0, 0), alpha * f.lock.alpha)), f.lock.width + extra,
                                Qt::SolidLine, Qt::RoundCap));
            strokeArc(painter, QPointF(0, 0), f.lock.radius, 0, f.lock.spanTurn);
        }
        painter.setPen(QPen(QBrush(lockGradient(QPointF(0, 0), f.lock.alpha)), f.lock.width, Qt::SolidLine, Qt::RoundCap));
        strokeArc(painter, QPointF(0, 0), f.lock.radius, 0, f.lock.spanTurn);
        painter.restore();
    }

    // 5. Spinner.
    if (f.spinner.alpha > 0.001) {
        painter.save();
        painter.translate(c);
        painter.rotate(f.spinner.startTurn * 360);
        painter.setPen(QPen(withAlpha(f.paper, f.spinner.alpha), f.spinner.width, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        strokeArc(painter, QPointF(0, 0), f.spinner.radius, 0, f.spinner.spanTurn);
        painter.restore();
    }
}

void TalkButton::paintSymbol(QPainter& painter, const QPointF& center, qreal fontSize, const QString& name,
                             const QColor& color, double opacity, double scale, double t)
{
    // Skips the cache lookup and the drawing for a symbol that has faded out.
    if (opacity <= 0.001)
        return;
    // A symbol at a font size fills about that many pixels square.
    const qreal side = fontSize;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    // With the origin at the centre, the scale shrinks the symbol about its middle and not its
    // corner.
    painter.translate(center);
    painter.scale(scale, scale);
    const QRectF box(-side / 2, -side / 2, side, side);
    // An outgoing speaker symbol is drawn whole, as m_phase has already moved on when it fades.
    const bool effect = name == speakerSymbol && m_phase == Phase::leadSpeaking && !m_reduceMotion;
    // At rest the symbol lands on whole device pixels, where a pixmap is a plain copy.
    auto place = [&](const QPixmap& pixmap) {
        if (scale == 1 && painter.transform().type() <= QTransform::TxTranslate) {
            // Snapping has to happen in the device's coordinates, so the corner is mapped there,
            // rounded and mapped back for drawPixmap.
            const QPointF snapped = snappedToPixels(painter.transform().map(box.topLeft()), dpr);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawPixmap(painter.transform().inverted().map(snapped), pixmap);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        } else {
            painter.drawPixmap(box, pixmap, QRectF(pixmap.rect()));
        }
    };
    if (effect) {
        const auto layers = speakerLayers(color, side, dpr);
        for (int i = 0; i < 4; ++i) {
            // Layer 0 is the body and keeps the full opacity; layers 1 to 3 are waves 0 to 2.
            painter.setOpacity(opacity * (i == 0 ? 1.0 : waveOpacity(i - 1, t)));
            place(layers[i]);
        }
    } else {
        const QPixmap pixmap = SymbolCache::pixmap(name, color, side, dpr);
        painter.setOpacity(opacity);
        place(pixmap);
    }
    painter.restore();
}

} // namespace ParvoxKit
