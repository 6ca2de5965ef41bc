#pragma once
// Draws a TalkButtonFrame straight into pixels. Every layer is a function of the distance to a
// centre and of the angle, so one pass over distance and angle maps kept for the canvas size,
// with lookup tables made per frame (precomputed radial and angular gradients), replaces the
// antialiased gradient fills, blurs and strokes that would cost several times as much.

#include "TalkButtonFrame.h"

#include <QColor>
#include <QImage>
#include <utility>
#include <vector>

namespace ParvoxKit {

class TalkButtonCanvas {
public:
    // A side × side (logical) square centred on the frame's centre, at devicePixelRatio.
    const QImage& render(const TalkButtonFrame& frame, qreal side, qreal devicePixelRatio);

private:
    void prepare(int pixels, qreal devicePixelRatio, double shadowOffset);

    QImage m_image;
    int m_pixels = 0;
    qreal m_dpr = 0;
    double m_shadowOffset = -1;
    // Kept small: a frame reads them once more after the caches have gone cold.
    int m_halfWidth = 0;
    std::vector<float> m_distance;     // from the centre, device pixels (the arcs)
    std::vector<quint16> m_ring;       // the same in radial-table steps, left half only (mirror)
    std::vector<quint16> m_shadowRing; // from the core shadow's centre, in steps, left half only
    std::vector<quint16> m_angle;      // clockwise from three o'clock, 65536 a turn (the arcs)
    std::vector<quint8> m_coreAngle;   // the same, 256 a turn (the core's sweep)
    // Per frame. Glow, rings and the core's shadow are all the phase colour, so they combine
    // as coverages; the highlight and the rim are both paper, likewise.
    std::vector<quint8> m_belowAlpha, m_shadowAlpha, m_coreCover, m_rimAlpha, m_highlight;
    // The last frame's, and what is needed to draw only what changed since.
    std::vector<quint8> m_lastBelowAlpha, m_lastShadowAlpha, m_lastCoreCover, m_lastRimAlpha, m_lastHighlight;
    std::vector<quint8> m_changed;
    std::vector<std::pair<double, double>> m_changedBands;
    bool m_drawn = false;
    bool m_drewArcs = false;
    double m_highlightX = 0;
    int m_sweepOffset = -1;
    // Kept while the colours stay: the phase colour and paper by coverage, and the core's
    // colour by sweep angle and by the coverage of paper (highlight and rim) over it.
    QRgb m_phaseKey = 0, m_tailKey = 0, m_paperKey = 0, m_backdropKey = 0;
    bool m_colorsReady = false;
    std::vector<quint32> m_phaseBy, m_coreLook;
};

} // namespace ParvoxKit
