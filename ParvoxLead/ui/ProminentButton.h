#pragma once
// The large filled button of the pairing column: ink fill, paper text, full width.

#include <QAbstractButton>

namespace ParvoxLead {

class ProminentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ParvoxLead
