#pragma once
// Draws one paired device: its kind of symbol, its name, when it was last seen and a
// "Révoquer" button, on a rounded surface with 10 of padding, laid out as a horizontal stack
// with the style's spacing. Only the rows on screen are drawn.

#include <QStyledItemDelegate>

namespace ParvoxLead {

class DeviceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Geometry {
        QRect surface;
        QRect symbol;
        QRect name;
        QRect lastSeen;
        QRect button;
    };

    explicit DeviceDelegate(QObject* parent = nullptr);

    // The revoke button's size as the style makes it.
    void setButtonSize(QSize size) { m_buttonSize = size; }
    // The row whose button is a real one, drawn by itself: its corners blend with the surface.
    void setRealButtonRow(const QModelIndex& index) { m_realButtonRow = index; }
    // Where each part of the row sits within a row's rect (which includes the spacing under it).
    Geometry geometry(const QRect& rowRect, const QWidget* view) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int contentHeight() const;

    QFont m_nameFont;
    QFont m_lastSeenFont;
    QSize m_buttonSize;
    QPersistentModelIndex m_realButtonRow;
};

} // namespace ParvoxLead
