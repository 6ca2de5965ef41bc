#pragma once
// The talk button's state, apart from its public header so that it may change without
// breaking programs built against the kit, and the steps that work on the drawing's own types.

#include "ParvoxKit/Widgets/TalkButton.h"
#include "TalkButtonCanvas.h"
#include "TalkButtonFrame.h"
#include "TalkButtonLook.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

namespace ParvoxKit {

class SpringAnimation;

class TalkButtonPrivate {
public:
    using Phase = TalkButton::Phase;

    TalkButtonPrivate(TalkButton* q, Phase phase, bool locked, std::function<double()> level, double coreRatio,
                      std::function<void()> start, std::function<void()> stop);

    TalkButtonLook lookOf(Phase phase) const;
    TalkButtonLook currentLook() const;
    TalkButtonFrame frameAt(qreal side, double t) const;

    TalkButton* q;
    Phase phase;
    bool locked;
    std::function<double()> level;
    double coreRatio;
    std::function<void()> start;
    std::function<void()> stop;
    QString agentName = QStringLiteral("Agent");

    bool pressed = false;
    bool tracking = false; // a touch began on the button and has not ended
    bool reduceMotion = false;
    bool reduceMotionSet = false;
    TalkButton::Clock clock;
    bool moving = false;   // the drawing follows the clock (else it holds frozenTime)
    double frozenTime = 0;

    SpringAnimation* pressSpring;
    SpringAnimation* phaseSpring;  // 0 → 1 from fromLook to the look of phase
    SpringAnimation* symbolSpring; // 0 → 1 from the previous symbol to the current one
    TalkButtonLook fromLook;
    QString fromSymbol;
    QColor fromSymbolColor;
    QTimer frames;
    QPointer<QWindow> window; // whose exposure and visibility the frames follow
    QMetaObject::Connection windowVisibility;
    std::unique_ptr<TalkButtonCanvas> canvas;
    bool vectorOnly = false;
    std::optional<DynamicColor> backdrop;
};

} // namespace ParvoxKit
