/*
 * Draws a symbol and a title side by side, centred, in a colour blended from the selection weight.
 * The picker feeds that weight through setSelection() as its capsule moves and sets the checked
 * state separately. sizeHint() and paintEvent() measure with the same font, symbol side and
 * spacing, so a change to one has to be made in the other.
 */
#include "ModePickerSegment.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "widgets/drawing/SymbolCache.h"
#include "widgets/motion/PressStyle.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ParvoxKit {

namespace {
constexpr qreal horizontalPadding = 14;
constexpr qreal verticalPadding = 8;
constexpr qreal symbolSpacing = 6;

qreal symbolSide()
{
    return SymbolCache::sideFor(ModePickerSegment::labelFont());
}
} // namespace

ModePickerSegment::ModePickerSegment(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_press(new PressStyle(this))
{
    setText(title);
    // Carries the checked state, but a click does not toggle it, since nextCheckState() is empty;
    // ModePicker calls setChecked().
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont ModePickerSegment::labelFont()
{
    return Typography::font(TextStyle::footnote, QFont::DemiBold);
}

void ModePickerSegment::setSelection(double selection)
{
    // Spares a repaint when the weight stays the same, as when the picker's clamped position rests
    // at 0 or 1.
    if (selection == m_selection)
        return;
    m_selection = selection;
    update();
}

QSize ModePickerSegment::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    const qreal w = horizontalPadding + symbolSide() + symbolSpacing + metrics.horizontalAdvance(text()) + horizontalPadding;
    const qreal h = verticalPadding + metrics.height() + verticalPadding;
    // Rounded up so the title is not cut: a symbol of 16 and a title of 60.5 add up to 110.5 with
    // the paddings, giving 111.
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void ModePickerSegment::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    m_press->apply(painter, bounds);

    const QColor muted = Theme::muted().resolve(this);
    const QColor paper = Theme::paper().resolve(this);
    // Each channel moves linearly from muted to paper: 0.4 to 1.0 at weight 0.5 gives 0.7. The
    // clamp keeps the channels within the range fromRgbF() accepts.
    const double s = std::clamp(m_selection, 0.0, 1.0);
    const QColor color = QColor::fromRgbF(muted.redF() + (paper.redF() - muted.redF()) * float(s),
                                          muted.greenF() + (paper.greenF() - muted.greenF()) * float(s),
                                          muted.blueF() + (paper.blueF() - muted.blueF()) * float(s),
                                          muted.alphaF() + (paper.alphaF() - muted.alphaF()) * float(s));

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const qreal side = symbolSide();
    // Symbol, gap and title are centred as one block, so spare width is shared equally by both
    // sides.
    const qreal contentWidth = side + symbolSpacing + metrics.horizontalAdvance(text());
    const qreal left = bounds.center().x() - contentWidth / 2;
    const qreal midY = bounds.center().y();

    const qreal dpr = devicePixelRatioF();
    SymbolCache::paint(painter, m_symbol, color, QRectF(left, midY - side / 2, side, side), dpr);

    painter.setFont(font);
    painter.setPen(color);
    const qreal baseline = midY + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(left + side + symbolSpacing, baseline), text());
}

} // namespace ParvoxKit
