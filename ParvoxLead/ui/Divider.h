#pragma once
// A one-pixel separator line, horizontal or vertical, in the theme's border colour.

#include <QWidget>

namespace ParvoxLead {

class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ParvoxLead
