/*
 * Paints bot rows and turns mouse and key events into check requests to the model. Measuring,
 * painting and hit testing share the same geometry: rowHeight and textLeft build on indicatorRect,
 * and both paint and editorEvent rebuild the row's rect from rowHeight. A click is a press
 * remembered in m_pressed followed by a release on the same row. The delegate does not keep the
 * check itself; it reads it from the model at each paint.
 */
#include "ui/BotDelegate.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "ui/BotListModel.h"
#include "ui/RowsView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace ParvoxLead {

namespace Theme = ParvoxKit::Theme;
using ParvoxKit::TextStyle;

namespace {
constexpr int lineSpacing = 2;
constexpr int indicatorSpacing = 8;

// An option may come without a widget; the application's style then stands in.
const QStyle* styleOf(const QWidget* view)
{
    return view ? view->style() : QApplication::style();
}
} // namespace

// The fonts are fetched once and used for both measuring and drawing, so the text fits the height
// that rowHeight gives.
BotDelegate::BotDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_titleFont(ParvoxKit::Typography::font(TextStyle::body)),
      m_specialtyFont(ParvoxKit::Typography::font(TextStyle::caption))
{
}

QRect BotDelegate::indicatorRect(const QRect& rowRect, const QWidget* view) const
{
    const int w = styleOf(view)->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view);
    const int h = styleOf(view)->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view);
    // Centred on the first line, the name.
    const int lineHeight = QFontMetrics(m_titleFont).height();
    // A 16 pixel indicator on a 20 pixel line starts 2 pixels down; one taller than the line
    // starts at the top instead of above the row.
    return QRect(rowRect.left(), rowRect.top() + qMax(0, (lineHeight - h) / 2), w, h);
}

int BotDelegate::textLeft(const QWidget* view) const
{
    // QRect::right() is the last pixel inside, hence the + 1: an indicator 16 wide ends at 15, and
    // the text starts at 16 + 8 = 24.
    return indicatorRect(QRect(), view).right() + 1 + indicatorSpacing;
}

int BotDelegate::rowHeight(const QWidget* view) const
{
    const int texts = QFontMetrics(m_titleFont).height() + lineSpacing + QFontMetrics(m_specialtyFont).height();
    // The taller of the two decides, so a style with a large indicator is not cut off.
    return qMax(indicatorRect(QRect(), view).bottom() + 1, texts);
}

QString BotDelegate::displayedSpecialty(const QString& specialty, int rowWidth, const QWidget* view) const
{
    return QFontMetrics(m_specialtyFont).elidedText(specialty, Qt::ElideRight, qMax(0, rowWidth - textLeft(view)));
}

QSize BotDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The gap between rows is part of the item's size, so paint and editorEvent have to leave it
    // out again.
    return {option.rect.width(), rowHeight(option.widget) + RowsView::rowSpacing};
}

void BotDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* view = option.widget;
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    const QRect row(option.rect.topLeft(), QSize(option.rect.width(), rowHeight(view)));
    painter->save();

    QStyleOptionButton check;
    check.initFrom(view);
    check.rect = indicatorRect(row, view);
    // Replaces the state initFrom took from the view; otherwise hovering or focusing the view
    // would show on every checkbox.
    check.state = (option.state & QStyle::State_Active) | QStyle::State_Enabled;
    if (!enabled) {
        check.state &= ~QStyle::State_Enabled;
        // The text pens below resolve against this palette too, so it must be set before them.
        check.palette.setCurrentColorGroup(QPalette::Disabled);
    }
    check.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    if (enabled && (option.state & QStyle::State_MouseOver))
        check.state |= QStyle::State_MouseOver;
    if (enabled && m_pressed == index)
        check.state |= QStyle::State_Sunken;
    styleOf(view)->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, view);
    // Qt sets this attribute on the window once focus moves by keyboard, so mouse users see no
    // focus frame.
    if ((option.state & QStyle::State_HasFocus) && view && view->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QStyleOptionFocusRect focus;
        focus.initFrom(view);
        focus.rect = row;
        styleOf(view)->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
    }

    // Set after the indicator is drawn, so only the texts fade; the style gives the indicator its
    // own disabled look. restore() ends it.
    if (!enabled)
        painter->setOpacity(0.45); // dimmed like a disabled control
    const int left = row.left() + textLeft(view);
    const int textWidth = qMax(0, row.right() + 1 - left);
    const QFontMetrics titleMetrics(m_titleFont);
    painter->setFont(m_titleFont);
    painter->setPen(Theme::ink().resolve(check.palette));
    painter->drawText(QRect(left, row.top(), textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    const QString specialty = index.data(BotListModel::SpecialtyRole).toString();
    // Without a specialty the second line stays blank but keeps its height, so rows are equally
    // tall.
    if (!specialty.isEmpty()) {
        painter->setFont(m_specialtyFont);
        painter->setPen(Theme::muted().resolve(check.palette));
        painter->drawText(QRect(left, row.top() + titleMetrics.height() + lineSpacing, textWidth, QFontMetrics(m_specialtyFont).height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayedSpecialty(specialty, row.width(), view));
    }
    painter->restore();
}

bool BotDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!(index.flags() & Qt::ItemIsEnabled))
        return false;
    // Asks for the opposite of the check the model reports now, and leaves it to the model whether
    // that happens.
    const auto request = [&] {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    // The spacing under a row is not part of it.
    const QRect row(option.rect.topLeft(), QSize(option.rect.width(), rowHeight(option.widget)));
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click; treating it as a press lets both
    // clicks count.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !row.contains(mouse->position().toPoint()))
            return false;
        // A persistent index follows its row if the model inserts or moves rows before the
        // release.
        m_pressed = index;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool click = m_pressed == index && mouse->button() == Qt::LeftButton && row.contains(mouse->position().toPoint());
        // Cleared before the request, so the row is no longer pressed if the model changes during
        // it.
        m_pressed = QPersistentModelIndex();
        if (click)
            request();
        return click;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        request();
        return true;
    }
    default:
        return false;
    }
}

} // namespace ParvoxLead
