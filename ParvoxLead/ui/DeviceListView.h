#pragma once
// The paired devices drawn by DeviceDelegate. One real "Révoquer" button lies over the row
// under the pointer, or else the current row, so clicks, the focus chain and assistive tools
// meet a button as before, while the other rows only paint theirs. Assistive tools see the rows
// and that button as one list (DeviceListAccessible).

#include "model/Records.h"
#include "ui/RowsView.h"

#include <QPersistentModelIndex>

class QPushButton;

namespace ParvoxLead {

class DeviceDelegate;
class DeviceListModel;

class DeviceListView : public RowsView {
    Q_OBJECT
public:
    explicit DeviceListView(QWidget* parent = nullptr);

    void setDeviceModel(DeviceListModel* model);
    // The one real button and the row it is over (invalid when hidden).
    QPushButton* revokeButton() const { return m_revoke; }
    QModelIndex revokeRow() const { return m_revokeRow; }
    // Lays the button over that row.
    void placeRevoke(const QModelIndex& index);
    // Where the row's button is drawn, in the viewport.
    QRect revokeRect(const QModelIndex& index) const;
    // Where the row's surface is drawn, in the viewport (without the spacing under it).
    QRect rowRect(const QModelIndex& index) const;

signals:
    void revokeRequested(const QString& deviceId);

protected:
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;

private:
    void replaceRevoke();

    DeviceDelegate* m_delegate;
    DeviceListModel* m_devices = nullptr;
    QPushButton* m_revoke;
    QPersistentModelIndex m_revokeRow;
};

} // namespace ParvoxLead
