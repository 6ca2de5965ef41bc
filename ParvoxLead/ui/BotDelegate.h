#pragma once
// Draws one agent bot as a checkbox whose label is its title over its specialty on one line,
// and turns a click anywhere on the row, or Space on the current row, into a request to change
// the check. A paused bot is drawn dimmed and does not react.

#include <QStyledItemDelegate>

namespace ParvoxLead {

class BotDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit BotDelegate(QObject* parent = nullptr);

    // Where the check indicator sits within a row's rect.
    QRect indicatorRect(const QRect& rowRect, const QWidget* view) const;
    // The specialty as drawn in a row of that width.
    QString displayedSpecialty(const QString& specialty, int rowWidth, const QWidget* view) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    int textLeft(const QWidget* view) const;
    int rowHeight(const QWidget* view) const;

    QFont m_titleFont;
    QFont m_specialtyFont;
    QPersistentModelIndex m_pressed;
};

} // namespace ParvoxLead
