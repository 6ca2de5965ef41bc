// The painting: the frame through the pixel canvas (or with gradients and strokes under a
// scaling painter), then the symbol with its replacement and its variable-colour effect.

#include "ParvoxKit/Widgets/TalkButton.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "TalkButtonPrivate.h"
#include "widgets/drawing/BlurredDisc.h"
#include "widgets/drawing/SymbolCache.h"
#include "widgets/motion/SpringAnimation.h"

#include <QConicalGradient>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

namespace ParvoxKit {

using TalkButtonColors::withAlpha;

namespace {

double fraction(double x)
{
    return x - std::floor(x);
}

// Qt measures arcs counter-clockwise from three o'clock; the drawing's angles run clockwise.
void strokeArc(QPainter& painter, const QPointF& center, qreal radius, double fromTurn, double toTurn)
{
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
    const QPixmap whole = SymbolCache::pixmap(talkButtonSpeakerSymbol(), color, side, dpr);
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
            static const qreal bands[4] = {3.0, 5.0, 7.0, 9.8};
            const QPointF c(5.525 * unit, 8 * unit);
            QPainterPath outer, inner, right;
            outer.addEllipse(c, bands[i] * unit, bands[i] * unit);
            inner.addEllipse(c, bands[i - 1] * unit, bands[i - 1] * unit);
            right.addRect(QRectF(7.5 * unit, 0, pixels, pixels));
            clip = outer.subtracted(inner).intersected(right);
        }
        p.setClipPath(clip);
        QPixmap plain = whole;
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
    const qreal inner = std::max<qreal>(0, radius - lineWidth / 2);
    ring.addEllipse(center, outer, outer);
    ring.addEllipse(center, inner, inner);
    painter.fillPath(ring, brush);
}

// The nearest point on whole device pixels, where Qt copies an image instead of resampling it.
QPointF snappedToPixels(const QPointF& point, qreal dpr)
{
    return {std::round(point.x() * dpr) / dpr, std::round(point.y() * dpr) / dpr};
}

// The drawing with gradients and strokes, for a painter that scales or turns.
void paintVector(QPainter& painter, const QPointF& c, const TalkButtonFrame& f)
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
    QConicalGradient sweep(c, -f.sweepTurn * 360);
    sweep.setColorAt(0, f.phase);
    sweep.setColorAt(0.5, f.tail);
    sweep.setColorAt(1, f.phase);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sweep);
    painter.drawEllipse(c, r, r);
    QRadialGradient highlight(c - QPointF(r, r), f.highlightRadius);
    highlight.setColorAt(0, withAlpha(f.paper, f.highlightAlpha));
    highlight.setColorAt(1, withAlpha(f.paper, 0));
    painter.setBrush(highlight);
    painter.drawEllipse(c, r, r);
    fillRing(painter, c, r - 0.5 * f.coreScale, f.coreScale, withAlpha(f.paper, f.rimAlpha));

    // 4. Lock ring, fading from its tail to its head, with a glow: the same arc, wider and fainter.
    if (f.lock.alpha > 0.001) {
        painter.save();
        painter.translate(c);
        painter.rotate(f.lock.startTurn * 360);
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

} // namespace

void TalkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (d->backdrop) {
        // The square paints itself; the strips beside it when the button is not square.
        const int side = std::min(width(), height());
        const QColor color = d->backdrop->resolve(this);
        if (width() > side) {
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

void TalkButton::setVectorOnly(bool vectorOnly)
{
    d->vectorOnly = vectorOnly;
    update();
}

void TalkButton::paintFrame(QPainter& painter, const QRectF& bounds, double t)
{
    const qreal side = std::min(bounds.width(), bounds.height());
    if (side <= 0)
        return;
    const QPointF c = bounds.center();
    const TalkButtonFrame f = d->frameAt(side, t);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Straight into pixels when they map one to one; drawn with gradients and strokes otherwise.
    if (painter.transform().type() <= QTransform::TxTranslate && !d->vectorOnly) {
        if (!d->canvas)
            d->canvas = std::make_unique<TalkButtonCanvas>();
        const QImage& image = d->canvas->render(f, side, dpr);
        // An opaque image (on a backdrop) is not even blended, only copied.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(snappedToPixels(c - QPointF(side / 2, side / 2), dpr), image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    } else {
        if (f.backdrop.isValid())
            painter.fillRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), f.backdrop);
        paintVector(painter, c, f);
    }

    const qreal fontSize = 0.28 * d->coreRatio * side;
    const bool replacing = d->symbolSpring->state() == QAbstractAnimation::Running;
    const double s = std::clamp(d->symbolSpring->value(), 0.0, 1.0);
    if (replacing && !d->fromSymbol.isEmpty())
        paintSymbol(painter, c, fontSize, d->fromSymbol, d->fromSymbolColor, 1 - s, 1 - 0.4 * s, t);
    const QString symbol = symbolName();
    if (!symbol.isEmpty())
        paintSymbol(painter, c, fontSize, symbol, symbolColor(), replacing ? s : 1, replacing ? 0.6 + 0.4 * s : 1, t);
    painter.restore();
}

void TalkButton::paintSymbol(QPainter& painter, const QPointF& center, qreal fontSize, const QString& name,
                             const QColor& color, double opacity, double scale, double t)
{
    if (opacity <= 0.001)
        return;
    // A symbol at a font size fills about that many pixels square.
    const qreal side = fontSize;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.translate(center);
    painter.scale(scale, scale);
    const QRectF box(-side / 2, -side / 2, side, side);
    const bool effect = name == talkButtonSpeakerSymbol() && d->phase == Phase::leadSpeaking && !d->reduceMotion;
    // At rest the symbol lands on whole device pixels, where a pixmap is a plain copy.
    auto place = [&](const QPixmap& pixmap) {
        if (scale == 1 && painter.transform().type() <= QTransform::TxTranslate) {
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
