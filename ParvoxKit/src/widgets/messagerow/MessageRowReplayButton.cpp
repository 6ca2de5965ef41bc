/*
 * Paints a bordered disc with a play glyph and leaves click handling to QAbstractButton. The press
 * style is applied to the painter before any drawing, so disc, border and glyph react to a press
 * together.
 */
#include "MessageRowReplayButton.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "widgets/drawing/SymbolCache.h"
#include "widgets/motion/PressStyle.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ParvoxKit {

MessageRowReplayButton::MessageRowReplayButton(QWidget* parent) : QAbstractButton(parent), m_press(new PressStyle(this))
{
    setAccessibleName(QStringLiteral("Réécouter"));
    setToolTip(QStringLiteral("Réécouter"));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // The message row moves this button but does not size it, so the size is fixed here.
    setFixedSize(side, side);
}

// Takes the whole square, so clicks in the corners outside the disc count too.
bool MessageRowReplayButton::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

void MessageRowReplayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    m_press->apply(painter, bounds);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::surface().resolve(this));
    painter.drawEllipse(bounds);
    painter.setPen(QPen(Theme::border().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, which keeps the whole stroke inside the widget: 31 across in
    // a 32 square.
    painter.drawEllipse(bounds.adjusted(0.5, 0.5, -0.5, -0.5));

    const qreal glyph = SymbolCache::sideFor(Typography::font(TextStyle::caption, QFont::Bold));
    SymbolCache::paint(painter, QStringLiteral("play.fill"), Theme::ink().resolve(this),
                       SymbolCache::squareAround(bounds.center(), glyph), devicePixelRatioF());
}

} // namespace ParvoxKit
