#pragma once
// A borderless button that reads as a line of text with an optional leading symbol, in the
// theme's ink; it dims while pressed.

#include <QAbstractButton>

namespace ParvoxLead {

class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(const QString& text, const QString& sfName = {}, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolSide() const;

    QString m_symbol;
};

} // namespace ParvoxLead
