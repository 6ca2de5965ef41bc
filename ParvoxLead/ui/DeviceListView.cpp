#include "ui/DeviceListView.h"

#include "ui/DeviceDelegate.h"
#include "ui/DeviceListAccessible.h"
#include "ui/DeviceListModel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace ParvoxLead {

DeviceListView::DeviceListView(QWidget* parent) : RowsView(parent), m_delegate(new DeviceDelegate(this))
{
    DeviceListAccessible::install(); // before the button exists, so it is seen in the list
    setObjectName(QStringLiteral("devices"));
    setAccessibleName(QStringLiteral("Appareils appairés"));
    m_revoke = new QPushButton(QStringLiteral("Révoquer"), viewport());
    m_revoke->setObjectName(QStringLiteral("revoke"));
    m_revoke->hide();
    m_delegate->setButtonSize(m_revoke->sizeHint());
    setItemDelegate(m_delegate);
    connect(m_revoke, &QPushButton::clicked, this, [this] {
        if (m_revokeRow.isValid())
            emit revokeRequested(m_devices->device(m_revokeRow.row()).id);
    });
}

void DeviceListView::setDeviceModel(DeviceListModel* model)
{
    m_devices = model;
    setModel(model);
    // A refresh may rename the row under the button; a removal may take it away.
    connect(model, &QAbstractItemModel::dataChanged, this, &DeviceListView::replaceRevoke);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DeviceListView::replaceRevoke);
}

QRect DeviceListView::revokeRect(const QModelIndex& index) const
{
    return m_delegate->geometry(visualRect(index), this).button;
}

QRect DeviceListView::rowRect(const QModelIndex& index) const
{
    return m_delegate->geometry(visualRect(index), this).surface;
}

void DeviceListView::placeRevoke(const QModelIndex& index)
{
    if (!index.isValid()) {
        // Keeps the button where it is while it has the focus, so Tab does not lose it.
        if (!m_revoke->hasFocus() || !m_revokeRow.isValid()) {
            m_revokeRow = QPersistentModelIndex();
            m_delegate->setRealButtonRow({});
            m_revoke->hide();
        }
        return;
    }
    if (m_revokeRow.isValid() && m_revokeRow != index)
        update(m_revokeRow); // its drawn button comes back
    m_revokeRow = index;
    m_delegate->setRealButtonRow(index);
    m_revoke->setGeometry(revokeRect(index));
    m_revoke->setAccessibleName(QStringLiteral("Révoquer ") + index.data(Qt::DisplayRole).toString());
    m_revoke->show();
}

void DeviceListView::replaceRevoke()
{
    // The button stays on some row while there is one, so it is always in the focus chain.
    QModelIndex row = m_revokeRow.isValid() ? QModelIndex(m_revokeRow) : currentIndex();
    if (!row.isValid() && model() && model()->rowCount() > 0)
        row = model()->index(0, 0);
    placeRevoke(row);
}

bool DeviceListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::MouseMove && !(static_cast<QMouseEvent*>(event)->buttons())) {
        const QModelIndex under = indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (under.isValid() && under != m_revokeRow)
            placeRevoke(under);
    }
    return RowsView::viewportEvent(event);
}

void DeviceListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    RowsView::currentChanged(current, previous);
    if (current.isValid())
        placeRevoke(current);
}

void DeviceListView::updateGeometries()
{
    RowsView::updateGeometries();
    // After a layout the rows may have moved under the button.
    replaceRevoke();
}

void DeviceListView::changeEvent(QEvent* event)
{
    RowsView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_delegate->setButtonSize(m_revoke->sizeHint());
}

} // namespace ParvoxLead
