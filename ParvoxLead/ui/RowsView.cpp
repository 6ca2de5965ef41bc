#include "ui/RowsView.h"

#include <QEvent>
#include <QScrollArea>

namespace ParvoxLead {

RowsView::RowsView(QWidget* parent) : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setUniformItemSizes(true); // the layout of 10,000 rows is then one multiplication each
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    // Transparent down to the window, which paints the theme's background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setHidden(true);
}

void RowsView::setModel(QAbstractItemModel* model)
{
    QListView::setModel(model);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &RowsView::fitHeight);
    connect(model, &QAbstractItemModel::modelReset, this, &RowsView::fitHeight);
    fitHeight();
}

int RowsView::rowHeight() const
{
    if (!model() || model()->rowCount() == 0)
        return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegate()->sizeHint(option, model()->index(0, 0)).height() - rowSpacing;
}

void RowsView::fitHeight()
{
    const int rows = model() ? model()->rowCount() : 0;
    // Each row carries the spacing under it; the last one's is left out.
    setFixedHeight(rows > 0 ? rows * (rowHeight() + rowSpacing) - rowSpacing : 0);
    setHidden(rows == 0); // an empty list takes no place, and no spacing, in the section
}

void RowsView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitHeight();
}

void RowsView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (area && area->widget() && area->widget()->isAncestorOf(this)) {
            const QRect row = visualRect(current);
            const QPoint centre = viewport()->mapTo(area->widget(), row.center());
            area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + rowSpacing);
            break;
        }
    }
}

} // namespace ParvoxLead
