/*
 * Draws a capsule with a coloured dot and a line of text, and sizes itself to that text. Two
 * animations drive it: a pulse that fades the dot down and back once after a change of live, and a
 * spring from 0 to 1 that rolls changed characters over after setText(). paintEvent() reads the
 * pulse's time and the spring's value and works the frame out from them. Pulse frames repaint only
 * the dot's area, text frames the whole pill.
 */
#include "ParvoxKit/Widgets/StatusPill.h"

#include "ParvoxKit/Widgets/Typography.h"
#include "widgets/drawing/BlurredDisc.h"
#include "widgets/drawing/ContinuousShape.h"
#include "widgets/drawing/TabularText.h"
#include "widgets/motion/SpringAnimation.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

namespace ParvoxKit {

namespace {

constexpr qreal horizontalPadding = 14;
constexpr qreal verticalPadding = 8;
constexpr qreal dotSide = 8;
constexpr qreal spacing = 8;
constexpr int pulseStepMs = 800;
constexpr double dimmed = 0.35;
// A dot this small fading this slowly looks the same at 30 frames a second as at 60.
constexpr int pulseFrameMs = 30;
constexpr qreal liveGlowRadius = 4;

// The UI framework's ease-in-out: the cubic Bézier (0.42, 0) (0.58, 1).
const QEasingCurve& easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

// The dot with its glow: all a pulse frame changes.
QRect dotArea(const QRect& bounds)
{
    const QPointF center(horizontalPadding + dotSide / 2, QRectF(bounds).center().y());
    // One pixel more than the disc's blurred extent, for antialiased edges; a glow that grew
    // without this reach growing would leave stale pixels outside the area.
    const qreal reach = BlurredDisc::extent(dotSide / 2, BlurredDisc::sigmaForRadius(liveGlowRadius)) + 1;
    return QRectF(center - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)).toAlignedRect() & bounds;
}

} // namespace

// Filled by aggregate initialisation in the constructor, so the order of these members must match
// the list there. The two animations are children of the pill, which frees them.
class StatusPillPrivate {
public:
    QString text;
    QString previousText;
    DynamicColor color;
    bool live;
    QVariantAnimation* pulse;
    SpringAnimation* textChange;
    int pulseFrameAt = 0; // the pulse's time at its last frame drawn
};

// The spring starts at 1, its resting value, so the first text is drawn without a roll. A pill
// created live does not pulse until setLive() changes the state.
StatusPill::StatusPill(const QString& text, const DynamicColor& color, bool live, QWidget* parent)
    : QWidget(parent),
      d(new StatusPillPrivate{text, QString(), color, live, new QVariantAnimation(this),
                              new SpringAnimation(Theme::press(), 1, this)})
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    d->pulse->setStartValue(0.0);
    d->pulse->setEndValue(1.0);
    d->pulse->setDuration(2 * pulseStepMs);
    connect(d->pulse, &QVariantAnimation::valueChanged, this, [this] {
        // Only a live dot dims; its last frame (back at full opacity) is always drawn.
        if (!d->live)
            return;
        const int t = d->pulse->currentTime();
        // With ticks at 0, 16 and 32 ms, 0 and 32 are drawn and 16 is skipped.
        if (t - d->pulseFrameAt < pulseFrameMs && t < d->pulse->duration())
            return;
        d->pulseFrameAt = t;
        update(dotArea(rect()));
    });
    connect(d->textChange, &SpringAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

StatusPill::StatusPill(const QString& text, const QColor& color, bool live, QWidget* parent)
    : StatusPill(text, DynamicColor{color, color}, live, parent)
{
}

StatusPill::~StatusPill() = default;

QString StatusPill::text() const
{
    return d->text;
}

DynamicColor StatusPill::color() const
{
    return d->color;
}

bool StatusPill::live() const
{
    return d->live;
}

double StatusPill::glowRadius() const
{
    return d->live ? liveGlowRadius : 0;
}

QFont StatusPill::labelFont()
{
    QFont font = Typography::font(TextStyle::subheadline, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    return font;
}

void StatusPill::setText(const QString& text)
{
    if (text == d->text)
        return;
    d->previousText = d->text;
    d->text = text;
    // setValue() stops a roll still under way and clears its velocity, so the new one starts from
    // rest at 0; previousText is then the last text set, even if it had not fully arrived.
    d->textChange->setValue(0);
    d->textChange->animateTo(1);
    updateGeometry();
    update();
}

void StatusPill::setColor(const DynamicColor& color)
{
    if (color == d->color)
        return;
    d->color = color;
    update();
}

void StatusPill::setLive(bool live)
{
    if (live == d->live)
        return;
    d->live = live;
    // The pulse runs on every change; it only shows while live.
    d->pulse->stop();
    // Makes the tick at 0 count as due: 0 − (−30) is not less than 30.
    d->pulseFrameAt = -pulseFrameMs;
    d->pulse->start();
    update();
}

bool StatusPill::isPulsing() const
{
    return d->pulse->state() == QAbstractAnimation::Running;
}

double StatusPill::dotOpacity() const
{
    // isPulsing() can be true for a pill that is not live, hence both tests.
    if (!d->live || !isPulsing())
        return 1;
    return pulseOpacity(d->pulse->currentTime());
}

double StatusPill::pulseOpacity(int ms)
{
    if (ms <= 0 || ms >= 2 * pulseStepMs)
        return 1;
    // The first 800 ms go down and the next 800 back up: at 400 ms u is 0.5 and the opacity 1 −
    // 0.65 · 0.5 = 0.675, at 800 ms it is 0.35, at 1200 ms 0.675 again.
    const double u = ms / double(pulseStepMs);
    if (u < 1)
        return 1 + (dimmed - 1) * easeInOut().valueForProgress(u);
    return dimmed + (1 - dimmed) * easeInOut().valueForProgress(std::min(1.0, u - 1));
}

QSize StatusPill::sizeHint() const
{
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    // Adds 44 pixels to the text's width; rounding up keeps a text 60.2 wide from losing its edge,
    // giving 105.
    const qreal w = horizontalPadding + dotSide + spacing + TabularText::width(d->text, font) + horizontalPadding;
    const qreal h = verticalPadding + std::max(dotSide, metrics.height()) + verticalPadding;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void StatusPill::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        updateGeometry();
}

void StatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    const QPainterPath capsule = ContinuousShape::capsule(bounds);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::surface().resolve(this));
    painter.drawPath(capsule);

    const QPointF dotCenter(horizontalPadding + dotSide / 2, bounds.center().y());
    const QColor dotColor = d->color.resolve(this);
    painter.save();
    painter.setOpacity(dotOpacity());
    if (d->live) {
        QColor glow = dotColor;
        BlurredDisc::paint(painter, dotCenter, dotSide / 2, BlurredDisc::sigmaForRadius(glowRadius()), glow);
    }
    painter.setBrush(dotColor);
    painter.drawEllipse(dotCenter, dotSide / 2, dotSide / 2);
    painter.restore();

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const qreal textLeft = horizontalPadding + dotSide + spacing;
    // Centres the ascent and descent together: 12 and 4 in a pill 32 high put the baseline at 20,
    // so the text spans 8 to 24.
    const qreal baseline = bounds.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    const QColor ink = Theme::ink().resolve(this);
    painter.setPen(ink);

    const double p = std::clamp(d->textChange->value(), 0.0, 1.0);
    const bool changing = d->textChange->state() == QAbstractAnimation::Running && p < 1;
    const TabularText::Layout now = TabularText::layout(d->text, font);
    if (!changing) {
        TabularText::draw(painter, QPointF(textLeft, baseline), now, font);
    } else {
        // Characters that changed roll upwards: the old ones leave at the top, the new ones
        // come in from below; unchanged characters at the same place stay still.
        const TabularText::Layout before = TabularText::layout(d->previousText, font);
        const qreal travel = metrics.height() * 0.7;
        painter.save();
        painter.setClipPath(capsule);
        // Position counts as well as text, so a character pushed sideways by a wider neighbour
        // rolls too; an index past the end of either layout is never the same.
        auto same = [&](int i) {
            return i < before.pieces.size() && i < now.pieces.size() && before.pieces[i].text == now.pieces[i].text
                && before.pieces[i].x == now.pieces[i].x;
        };
        for (int i = 0; i < now.pieces.size(); ++i) {
            TabularText::Layout one{{now.pieces[i]}, now.pieces[i].width};
            if (same(i)) {
                TabularText::draw(painter, QPointF(textLeft, baseline), one, font);
                continue;
            }
            painter.setOpacity(p);
            // With p at 0.25 and a travel of 14, the new piece sits 10.5 below the baseline and
            // the old one 3.5 above it.
            TabularText::draw(painter, QPointF(textLeft, baseline + (1 - p) * travel), one, font);
        }
        for (int i = 0; i < before.pieces.size(); ++i) {
            if (same(i))
                continue;
            TabularText::Layout one{{before.pieces[i]}, before.pieces[i].width};
            painter.setOpacity(1 - p);
            TabularText::draw(painter, QPointF(textLeft, baseline - p * travel), one, font);
        }
        painter.restore();
    }

    painter.setPen(QPen(Theme::border().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ContinuousShape::insetCapsule(bounds, 1));
}

} // namespace ParvoxKit
