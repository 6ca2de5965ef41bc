#pragma once
// A list of rows of one height, drawn by its delegate, that takes the full height of its rows
// and lets the column around it scroll: only the rows on screen are painted, so a long list
// costs its layout, not a widget per row. Rows are spaced like the stacks of the window; the
// current row is brought into the enclosing scroll area's view.

#include <QListView>

namespace ParvoxLead {

class RowsView : public QListView {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 10;

    explicit RowsView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // The height of one row, without the spacing under it.
    int rowHeight() const;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
};

} // namespace ParvoxLead
