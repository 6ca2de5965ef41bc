#pragma once
// A number that springs towards a target along a Spring: the one motion every sprung control of
// the kit uses (press feedback, phase changes, the mode picker's capsule).

#include "widgets/parvoxkitwidgets_tests_export.h"

#include "ParvoxKit/Widgets/Theme.h"

#include <QAbstractAnimation>

namespace ParvoxKit {

class PARVOXKITWIDGETS_TESTS_EXPORT SpringAnimation : public QAbstractAnimation {
    Q_OBJECT
public:
    explicit SpringAnimation(const Spring& spring, double initialValue = 0, QObject* parent = nullptr);

    const Spring& spring() const { return m_spring; }
    double value() const { return m_value; }
    double target() const { return m_target; }

    // Springs from the current value, keeping the current velocity, towards target.
    void animateTo(double target);
    // Stops at once on value, which becomes the target.
    void setValue(double value);

    // Where the motion under way stands after the given seconds (the current motion's start
    // being 0); the target once it has settled.
    double valueAt(double seconds) const;
    double velocityAt(double seconds) const;

    int duration() const override;

signals:
    void valueChanged(double value);

protected:
    void updateCurrentTime(int currentTime) override;

private:
    void setCurrentValue(double value);

    Spring m_spring;
    double m_value = 0;
    double m_target = 0;
    double m_startValue = 0;
    double m_startVelocity = 0;
};

} // namespace ParvoxKit
