#pragma once
// Everything one frame of the talk button draws below its symbol, worked out from the phase,
// the level, the breath and the clock: radii and line widths in logical pixels about the
// centre, colours resolved, turns clockwise from three o'clock.

#include <QColor>
#include <array>

namespace ParvoxKit {

struct TalkButtonFrame {
    struct Ring {
        double radius = 0; // of the line's middle
        double width = 0;
        double alpha = 0;
    };
    struct Arc {
        double alpha = 0; // 0: not drawn
        double radius = 0;
        double width = 0;
        double startTurn = 0;
        double spanTurn = 0;
    };

    QColor phase;
    QColor tail;
    QColor paper;
    QColor backdrop; // opaque, under everything; invalid: nothing (transparent)

    double glowRadius = 0;
    double glowSigma = 0;
    double glowAlpha = 0.35;

    std::array<Ring, 3> rings{};
    int ringCount = 0;

    double shadowRadius = 0;
    double shadowSigma = 0;
    double shadowAlpha = 0.55;
    double shadowOffsetY = 0;

    double coreRadius = 0;
    double coreScale = 1;   // the rim's width
    double sweepTurn = 0;   // where the sweep's phase colour sits
    double highlightRadius = 0;
    double highlightAlpha = 0.18;
    double rimAlpha = 0.18;

    Arc lock;    // Theme::live, clear at its tail to solid at its head, with a glow
    double lockGlowSigma = 0;
    QColor lockColor;
    Arc spinner; // Theme::paper at 85 %
};

} // namespace ParvoxKit
