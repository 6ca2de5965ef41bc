#pragma once
// The kit's press feedback for a button: while it is down the button is drawn at 97 % of its
// size about its centre and at 85 % opacity, springing there and back with Theme::press.

#include "widgets/parvoxkitwidgets_tests_export.h"

#include <QObject>

class QAbstractButton;
class QPainter;
class QRectF;

namespace ParvoxKit {

class SpringAnimation;

class PARVOXKITWIDGETS_TESTS_EXPORT PressStyle : public QObject {
    Q_OBJECT
public:
    static constexpr double pressedScale = 0.97;
    static constexpr double pressedOpacity = 0.85;

    // Follows the button's pressed state; owned by the button.
    explicit PressStyle(QAbstractButton* button);

    // 0 when released, 1 when pressed; sprung in between (and a little past, as springs go).
    double amount() const;
    double scale() const { return 1 - (1 - pressedScale) * amount(); }
    double opacity() const { return 1 - (1 - pressedOpacity) * amount(); }

    // Call first in the button's paintEvent: what is drawn after it is scaled about the centre
    // of bounds and faded as the press requires.
    void apply(QPainter& painter, const QRectF& bounds) const;
    static void apply(QPainter& painter, const QRectF& bounds, double scale, double opacity);

    SpringAnimation* animation() const { return m_spring; }

private:
    SpringAnimation* m_spring;
};

} // namespace ParvoxKit
