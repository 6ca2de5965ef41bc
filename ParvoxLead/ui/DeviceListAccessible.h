#pragma once
// What assistive tools see of the paired devices: a list whose items are the rows, named and
// described as the model says and placed where their surface is drawn, followed by the one real
// "Révoquer" button, whose parent is that list. Qt's own list accessibility knows only the rows
// and would leave the button out of the tree.

#include <QAccessibleWidget>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>

class QAbstractItemModel;

namespace ParvoxLead {

class DeviceListView;

class DeviceListAccessible : public QAccessibleWidget {
public:
    // Makes the device lists and their button use these interfaces; once is enough.
    static void install();

    explicit DeviceListAccessible(DeviceListView* view);
    ~DeviceListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    DeviceListView* view() const;
    int rowCount() const;
    QAccessibleInterface* button() const;
    // Follows the view's model: the rows' interfaces are dropped whenever the rows move.
    void watchModel() const;
    void dropRows() const;

    mutable QPointer<QAbstractItemModel> m_model;
    mutable QList<QMetaObject::Connection> m_connections;
    mutable QHash<int, QAccessible::Id> m_rows;
};

} // namespace ParvoxLead
