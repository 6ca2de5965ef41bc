#pragma once
// One segment of the mode picker: a title with its symbol, in the kit's press style. The picker
// draws the selection capsule; the segment draws its label in a colour that follows it.

#include <QAbstractButton>

namespace ParvoxKit {

class PressStyle;

class ModePickerSegment : public QAbstractButton {
    Q_OBJECT
public:
    ModePickerSegment(const QString& title, const QString& symbol, QWidget* parent);

    // 0: not selected (Theme::muted label), 1: selected (Theme::paper label on the capsule).
    void setSelection(double selection);
    double selection() const { return m_selection; }
    const PressStyle* pressStyle() const { return m_press; }

    static QFont labelFont();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {} // the picker's binding decides what is selected

private:
    QString m_symbol;
    double m_selection = 0;
    PressStyle* m_press;
};

} // namespace ParvoxKit
