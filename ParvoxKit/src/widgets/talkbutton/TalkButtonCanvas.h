#pragma once
// Draws a TalkButtonFrame straight into pixels. Every layer is a function of the distance to a
// centre and of the angle, so one pass over distance and angle maps kept for the canvas size,
// with lookup tables (precomputed radial and angular gradients), replaces the antialiased
// gradient fills, blurs and strokes that would cost several times as much. The image is kept
// from frame to frame: while only the rings and the sweep move, only what they changed is drawn.

#include "TalkButtonFrame.h"

#include <QColor>
#include <QImage>
#include <utility>
#include <vector>

namespace ParvoxKit {

class TalkButtonCanvas {
public:
    // A pixel's distances in radial-table steps: from the centre, and from the core shadow's
    // centre. Side by side, as every pixel below the core reads both.
    struct Steps {
        quint16 ring;
        quint16 shadow;
    };

    // A side × side (logical) square centred on the frame's centre, at devicePixelRatio; opaque
    // on the frame's backdrop when it has one. Valid until the next call.
    const QImage& render(const TalkButtonFrame& frame, qreal side, qreal devicePixelRatio);

private:
    // What the frame's layers other than the rings and the sweep were drawn from.
    struct Still {
        int pixels = 0;
        qreal dpr = 0;
        double glowRadius = 0, glowSigma = 0, glowAlpha = 0;
        double shadowRadius = 0, shadowSigma = 0, shadowAlpha = 0, shadowOffsetY = 0;
        double coreRadius = 0, coreScale = 0, highlightRadius = 0, highlightAlpha = 0, rimAlpha = 0;
        QRgb phase = 0, tail = 0, paper = 0, backdrop = 0; // backdrop 0: none
        bool operator==(const Still&) const = default;
    };
    static Still stillOf(const TalkButtonFrame& frame, int pixels, qreal devicePixelRatio);
    void prepare(const Still& still);      // the image and the maps, for its geometry
    void prepareStill(const Still& still); // the tables, for the rest

    // The passes of a frame, in the order they run.
    struct Shader;
    Shader shaderFor(qreal devicePixelRatio);
    void layRingsOverGlow(const TalkButtonFrame& frame, qreal devicePixelRatio);
    void findChangedBands();
    void drawWhole(const Shader& shader);
    void drawCoreAgain(const Shader& shader);
    void drawChangedBands(const Shader& shader);
    template<typename Shade>
    void drawArc(const TalkButtonFrame::Arc& arc, qreal devicePixelRatio, double sigma, Shade&& shade);
    void drawLock(const TalkButtonFrame& frame, qreal devicePixelRatio);
    void drawSpinner(const TalkButtonFrame& frame, qreal devicePixelRatio);

    QImage m_image;
    // Kept small: a frame reads them once more after the caches have gone cold.
    std::vector<float> m_distance;     // from the centre, device pixels (the arcs)
    // Left half only (the right is its mirror image).
    std::vector<Steps> m_steps;
    std::vector<quint16> m_angle;      // clockwise from three o'clock, 65536 a turn (the arcs)
    std::vector<quint8> m_coreAngle;   // the same, 128 a turn (the core's sweep)

    // Made for m_still. Glow, rings and the core's shadow are all the phase colour, so they
    // combine as coverages; the highlight and the rim are both paper, likewise. Colours by
    // coverage: the phase colour, and the core's by sweep angle and coverage of paper over it.
    Still m_still;
    std::vector<double> m_glow;
    std::vector<quint8> m_glowAlpha, m_shadowAlpha, m_coreCover, m_rimAlpha, m_highlight;
    double m_highlightOrigin = 0;
    std::vector<quint32> m_phaseBy, m_coreLook;
    std::vector<quint8> m_corePaper; // per pixel: the paper over the opaque core, or a mark

    // Per frame: glow and rings; the last frame's, to find what changed since.
    std::vector<quint8> m_belowAlpha, m_lastBelowAlpha;
    std::vector<quint8> m_changed;
    std::vector<std::pair<double, double>> m_changedBands;
    bool m_drewArcs = false;
    int m_sweepOffset = -1;
};

} // namespace ParvoxKit
