#pragma once
// The message row's replay button: "play.fill" on a bordered surface disc, 32 × 32, in the kit's
// press style.

#include <QAbstractButton>

namespace ParvoxKit {

class PressStyle;

class MessageRowReplayButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 32;

    explicit MessageRowReplayButton(QWidget* parent);

    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    PressStyle* m_press;
};

} // namespace ParvoxKit
