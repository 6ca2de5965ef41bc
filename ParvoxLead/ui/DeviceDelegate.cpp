/*
 * Lays out and paints a device row as a card with a symbol, two lines of text and a button.
 * geometry is the one source of positions: paint draws into its rectangles, and sizeHint uses the
 * same contentHeight and padding, so a change to the layout has to keep these in step. The
 * button's size comes from outside through setButtonSize and counts towards the row height. The
 * row named by setRealButtonRow is painted without its button.
 */
#include "ui/DeviceDelegate.h"

#include "ParvoxKit/Widgets/Symbols.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "ui/DeviceListModel.h"
#include "ui/RowsView.h"

#include <QApplication>
#include <algorithm>
#include <QPainter>
#include <QStyleOptionButton>

namespace ParvoxLead {

namespace Theme = ParvoxKit::Theme;
using ParvoxKit::TextStyle;

namespace {
constexpr int padding = 10;
constexpr int textSpacing = 2;
constexpr qreal cornerRadius = 10;

int symbolSide(const QFont& body)
{
    return QFontMetrics(body).height() + 2;
}

// The style's spacing between the items of a horizontal stack.
int stackSpacing(const QWidget* view)
{
    const QStyle* style = view ? view->style() : QApplication::style();
    const int spacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, view);
    // A style may answer a negative metric when its spacing depends on the kinds of control;
    // layoutSpacing then gives the value for a concrete pair.
    return spacing >= 0 ? spacing : style->layoutSpacing(QSizePolicy::DefaultType, QSizePolicy::PushButton, Qt::Horizontal, nullptr, view);
}

// Centred in [top, top + height), rounded down as the stack does.
int centred(int top, int height, int itemHeight)
{
    // A 20-high item in a height of 41 gets 10 above and 11 below.
    return top + (height - itemHeight) / 2;
}
} // namespace

DeviceDelegate::DeviceDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_nameFont(ParvoxKit::Typography::font(TextStyle::body)),
      m_lastSeenFont(ParvoxKit::Typography::font(TextStyle::caption))
{
}

// The tallest of symbol, text block and button decides. Until setButtonSize is called the size is
// Qt's invalid -1 by -1, so the button adds nothing.
int DeviceDelegate::contentHeight() const
{
    const int texts = QFontMetrics(m_nameFont).height() + textSpacing + QFontMetrics(m_lastSeenFont).height();
    return std::max({symbolSide(m_nameFont), texts, m_buttonSize.height()});
}

DeviceDelegate::Geometry DeviceDelegate::geometry(const QRect& rowRect, const QWidget* view) const
{
    Geometry g;
    // The height comes from the content, not from rowRect, which leaves the row spacing uncovered
    // at the bottom: a content height of 30 gives a surface of 50 in a row of 50 plus the spacing.
    g.surface = QRect(rowRect.left(), rowRect.top(), rowRect.width(), contentHeight() + 2 * padding);
    const QRect content = g.surface.adjusted(padding, padding, -padding, -padding);
    const int spacing = stackSpacing(view);
    const int side = symbolSide(m_nameFont);
    g.symbol = QRect(content.left(), centred(content.top(), content.height(), side), side, side);
    // Flush with the right padding: in a row 400 wide starting at 0 the content ends at pixel 389,
    // so an 80-wide button starts at 389 + 1 - 80 = 310.
    g.button = QRect(content.right() + 1 - m_buttonSize.width(), centred(content.top(), content.height(), m_buttonSize.height()),
                     m_buttonSize.width(), m_buttonSize.height());
    const int textLeft = g.symbol.right() + 1 + spacing;
    // The texts get what the symbol, the button and a gap on each side leave; in a very narrow row
    // that is 0, not a negative width.
    const int textWidth = qMax(0, g.button.left() - spacing - textLeft);
    const int nameHeight = QFontMetrics(m_nameFont).height();
    const int seenHeight = QFontMetrics(m_lastSeenFont).height();
    const int textTop = centred(content.top(), content.height(), nameHeight + textSpacing + seenHeight);
    g.name = QRect(textLeft, textTop, textWidth, nameHeight);
    g.lastSeen = QRect(textLeft, textTop + nameHeight + textSpacing, textWidth, seenHeight);
    return g;
}

QSize DeviceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), contentHeight() + 2 * padding + RowsView::rowSpacing};
}

void DeviceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* view = option.widget;
    const Geometry g = geometry(option.rect, view);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Theme::surface().resolve(option.palette));
    painter->drawRoundedRect(QRectF(g.surface), cornerRadius, cornerRadius);
    painter->setRenderHint(QPainter::Antialiasing, false);

    ParvoxKit::Symbols::paint(*painter, index.data(DeviceListModel::SymbolRole).toString(), Theme::ink().resolve(option.palette),
                              QRectF(g.symbol));
    painter->setFont(m_nameFont);
    painter->setPen(Theme::ink().resolve(option.palette));
    painter->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(m_nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, g.name.width()));
    painter->setFont(m_lastSeenFont);
    painter->setPen(Theme::muted().resolve(option.palette));
    painter->drawText(g.lastSeen, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(m_lastSeenFont)
                          .elidedText(index.data(DeviceListModel::LastSeenRole).toString(), Qt::ElideRight, g.lastSeen.width()));

    // The button as the style draws a push button at rest; the view lays a real one over the
    // row under the pointer or with the focus.
    if (index == m_realButtonRow) {
        // This early exit has to balance the save() above as well.
        painter->restore();
        return;
    }
    QStyleOptionButton button;
    button.initFrom(view);
    button.rect = g.button;
    button.text = QStringLiteral("Révoquer");
    // Replaces the state initFrom took from the view, so a focused view or a hovered or selected
    // row does not make the drawn button look focused, hovered or pressed.
    button.state = (option.state & (QStyle::State_Enabled | QStyle::State_Active)) | QStyle::State_Raised;
    button.palette = option.palette;
    button.fontMetrics = view ? view->fontMetrics() : option.fontMetrics;
    QStyle* style = view ? view->style() : QApplication::style();
    // The style writes the label with the painter's current font, which is still the caption font
    // here.
    painter->setFont(view ? view->font() : QApplication::font());
    style->drawControl(QStyle::CE_PushButton, &button, painter, view);
    painter->restore();
}

} // namespace ParvoxLead
