/*
 * Builds the accessible tree of the device list: one interface per row, then the revoke button as
 * the last child. Once install has registered the factory, Qt gets the list and button interfaces
 * from it, while row interfaces are made on demand by child and cached by row number. Each lookup
 * that needs the number of rows goes through rowCount, which first checks whether the view has
 * another model. Changes to the rows empty the cache, and later calls fill it again.
 */
#include "ui/DeviceListAccessible.h"

#include "ui/DeviceListView.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QWindow>

namespace ParvoxLead {

namespace {

// One device row. It has no object of its own: it reads the view and the model at each call.
class DeviceRowAccessible : public QAccessibleInterface {
public:
    DeviceRowAccessible(DeviceListView* view, const QModelIndex& index) : m_view(view), m_index(index) {}

    // Three things can end a row: the view is destroyed, which clears the QPointer; the row is
    // removed, which invalidates the persistent index; or the view is given another model, which
    // the last test catches.
    bool isValid() const override { return m_view && m_index.isValid() && m_index.model() == m_view->model(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect surface = m_view->rowRect(m_index);
        // rowRect is in viewport coordinates, while accessibility wants screen coordinates.
        return QRect(m_view->viewport()->mapToGlobal(surface.topLeft()), surface.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.invisible = !m_view->isVisible();
        // A row the scroll area has moved out of sight is not on screen.
        state.offscreen = !m_view->viewport()->visibleRegion().intersects(m_view->rowRect(m_index));
        state.focusable = m_view->focusPolicy() != Qt::NoFocus;
        // Keyboard focus belongs to the view, so the current row stands for it.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        state.disabled = !(m_index.flags() & Qt::ItemIsEnabled) || !m_view->isEnabled();
        return state;
    }

    // The persistent index follows the row when others are inserted or removed before it, so this
    // is its present number.
    int row() const { return isValid() ? m_index.row() : -1; }
    const DeviceListView* view() const { return m_view; }

private:
    QPointer<DeviceListView> m_view;
    QPersistentModelIndex m_index;
};

// The revoke button, as Qt would show a push button, but a child of the list it lies over
// rather than of the list's viewport, which assistive tools never see.
class RevokeButtonAccessible : public QAccessibleWidget {
public:
    RevokeButtonAccessible(QAbstractButton* button, DeviceListView* view)
        : QAccessibleWidget(button, QAccessible::Button), m_view(view)
    {
    }

    QAccessibleInterface* parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // An accessible name set on the button wins; its visible label is the fallback.
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        // A press on a disabled button goes on to the base class and does not click.
        if (action == pressAction() && button()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts only a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QPointer<DeviceListView> m_view;
};

// The list a widget lies over when its parent is a device list's viewport. Asked while the
// button is still being built, so it goes by the parents, not by the view's pointer to it.
DeviceListView* listUnder(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    QWidget* viewport = widget ? widget->parentWidget() : nullptr;
    auto* view = qobject_cast<DeviceListView*>(viewport ? viewport->parentWidget() : nullptr);
    // Being a grandchild of the list is not enough, since the view can have other child widgets;
    // the parent has to be its viewport.
    return view && view->viewport() == viewport ? view : nullptr;
}

// Qt asks for the object's own class name first, then for those of its base classes. A null answer
// lets it go on to other factories and its built-in interfaces, so push buttons elsewhere keep
// Qt's own.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String(DeviceListView::staticMetaObject.className()))
        return new DeviceListAccessible(static_cast<DeviceListView*>(object));
    if (className == QLatin1String(QPushButton::staticMetaObject.className())) {
        if (DeviceListView* view = listUnder(object))
            return new RevokeButtonAccessible(static_cast<QAbstractButton*>(object), view);
    }
    return nullptr;
}

} // namespace

void DeviceListAccessible::install()
{
    QAccessible::installFactory(factory); // a factory already there is not added twice
}

DeviceListAccessible::DeviceListAccessible(DeviceListView* view) : QAccessibleWidget(view, QAccessible::List) {}

DeviceListAccessible::~DeviceListAccessible()
{
    // The handlers capture this but use the view as their context, so Qt would not cut them when
    // only this interface goes; a later model signal would then call into a deleted object.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    dropRows();
}

DeviceListView* DeviceListAccessible::view() const
{
    return static_cast<DeviceListView*>(widget());
}

int DeviceListAccessible::rowCount() const
{
    // Comes first so that the count and the cached rows belong to the view's current model.
    watchModel();
    return m_model ? m_model->rowCount() : 0;
}

QAccessibleInterface* DeviceListAccessible::button() const
{
    return QAccessible::queryAccessibleInterface(view()->revokeButton());
}

// The view's model is compared at each count, not followed by a signal, so a replaced model is
// noticed at the next query. The old model's connections and rows go before the new model is
// recorded.
void DeviceListAccessible::watchModel() const
{
    if (m_model == view()->model())
        return;
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
    dropRows();
    m_model = view()->model();
    if (!m_model)
        return;
    // dataChanged needs no handler: a row interface reads its texts from the model at each call
    // and keeps none.
    const auto drop = [this] { dropRows(); };
    m_connections = {
        QObject::connect(m_model, &QAbstractItemModel::rowsInserted, view(), drop),
        QObject::connect(m_model, &QAbstractItemModel::rowsRemoved, view(), drop),
        QObject::connect(m_model, &QAbstractItemModel::rowsMoved, view(), drop),
        QObject::connect(m_model, &QAbstractItemModel::modelReset, view(), drop),
        QObject::connect(m_model, &QAbstractItemModel::layoutChanged, view(), drop),
    };
}

// Cached rows are keyed by number, and an insertion or removal shifts those numbers. Deleting by
// id also destroys the interface, so a row pointer obtained from child must not be kept across a
// change of the rows.
void DeviceListAccessible::dropRows() const
{
    for (QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
    m_rows.clear();
}

int DeviceListAccessible::childCount() const
{
    // The button stays a child while hidden, so the tree does not change shape under the pointer.
    return rowCount() + 1;
}

// With three rows, 0 to 2 are the rows and 3 is the button; with no rows or no model, 0 is the
// button.
QAccessibleInterface* DeviceListAccessible::child(int index) const
{
    const int rows = rowCount();
    if (index == rows)
        return button();
    if (index < 0 || index > rows)
        return nullptr;
    if (const auto id = m_rows.constFind(index); id != m_rows.constEnd())
        return QAccessible::accessibleInterface(*id);
    // A model is certain here, as without one the count is 0 and the tests above have returned.
    auto* row = new DeviceRowAccessible(view(), m_model->index(index, 0));
    // Registering hands the interface to Qt's cache, which owns it from then on; the id kept here
    // is what dropRows needs to delete it.
    m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

// The inverse of child: the button's index equals the row count. A row of another list, or one no
// longer valid, gives -1.
int DeviceListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    if (child == button())
        return rowCount();
    const auto* row = dynamic_cast<const DeviceRowAccessible*>(child);
    return row && row->view() == view() ? row->row() : -1;
}

QAccessibleInterface* DeviceListAccessible::childAt(int x, int y) const
{
    const QPoint global(x, y);
    QPushButton* revoke = view()->revokeButton();
    // Tested before the rows because the button lies over one of them, and the row would otherwise
    // be found at the same point.
    if (revoke->isVisible() && revoke->rect().contains(revoke->mapFromGlobal(global)))
        return button();
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(global));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* DeviceListAccessible::focusChild() const
{
    // The button is asked first; when the view has the focus instead, its current row is the
    // answer.
    if (view()->revokeButton()->hasFocus())
        return button();
    if (view()->hasFocus() && view()->currentIndex().isValid())
        return child(view()->currentIndex().row());
    return nullptr;
}

} // namespace ParvoxLead
