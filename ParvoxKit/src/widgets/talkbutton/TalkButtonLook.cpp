// The drawing's inputs: the phase's look (blended while the phase spring runs), the symbol,
// the level, the breath, and from them one frame's geometry and colours.

#include "TalkButtonPrivate.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "TalkButtonFrame.h"
#include "widgets/drawing/BlurredDisc.h"
#include "widgets/motion/SpringAnimation.h"

#include <algorithm>
#include <cmath>

namespace ParvoxKit {

using TalkButtonColors::withAlpha;

namespace {

double fraction(double x)
{
    // Rounding down rather than towards zero keeps negative input in range: -0.25 gives 0.75.
    return x - std::floor(x);
}

} // namespace

double TalkButton::clampLevel(double level)
{
    // Tested first because every comparison with NaN is false, so clamp would hand it back
    // unchanged.
    if (std::isnan(level))
        return 0;
    return std::clamp(level, 0.0, 1.0);
}

double TalkButton::breath(Phase phase, double t)
{
    // The 0.03 must match the idle breathAmplitude in lookOf: frameAt repeats this sine with the
    // blended amplitude, so the breath fades in and out between phases.
    return phase == Phase::idle ? 1 + 0.03 * std::sin(2 * t) : 1;
}

TalkButtonLook TalkButtonPrivate::lookOf(Phase phase) const
{
    TalkButtonLook look;
    switch (phase) {
    case Phase::idle:
        look.phase = Theme::ink().resolve(q);
        look.tail = withAlpha(look.phase, 0.82);
        look.breathAmplitude = 0.03;
        break;
    case Phase::recording:
    case Phase::leadSpeaking:
        look.phase = Theme::live();
        look.tail = withAlpha(look.phase, 0.75);
        look.rings = 1;
        // Ring cycles per unit of t, while sweepRate below is in degrees: 120 makes a full turn in
        // 3 units.
        look.ringSpeed = phase == Phase::recording ? 0.9 : 0.6;
        look.sweepRate = phase == Phase::leadSpeaking ? 120 : 25;
        look.lock = phase == Phase::recording && locked ? 1 : 0;
        break;
    case Phase::busy:
        look.phase = Theme::gray().resolve(q);
        look.tail = withAlpha(look.phase, 0.7);
        look.spinner = 1;
        break;
    }
    return look;
}

TalkButtonLook TalkButtonPrivate::currentLook() const
{
    const TalkButtonLook target = lookOf(phase);
    if (phaseSpring->state() != QAbstractAnimation::Running)
        return target;
    // A spring with damping below 1 can pass its target, and blend would then extrapolate the
    // colours and amounts beyond both looks.
    return TalkButtonLook::blend(fromLook, target, std::clamp(phaseSpring->value(), 0.0, 1.0));
}

QString TalkButton::symbolName() const
{
    switch (d->phase) {
    case Phase::idle: return QStringLiteral("mic.fill");
    case Phase::recording: return d->locked ? QStringLiteral("lock.fill") : QStringLiteral("waveform");
    case Phase::leadSpeaking: return talkButtonSpeakerSymbol();
    // The empty name makes paintFrame skip the symbol, leaving the core's centre to the spinner.
    case Phase::busy: return {};
    }
    return {};
}

QColor TalkButton::symbolColor() const
{
    return d->phase == Phase::idle ? Theme::paper().resolve(this) : QColor(Qt::white);
}

TalkButtonFrame TalkButtonPrivate::frameAt(qreal side, double t) const
{
    TalkButtonFrame f;
    const qreal core = coreRatio * side;
    const TalkButtonLook look = currentLook();
    // The level callback is asked only while recording, and an unset one counts as silence.
    const double lev = phase == Phase::recording && level ? TalkButton::clampLevel(level()) : 0;
    const double breath = 1 + look.breathAmplitude * std::sin(2 * t);
    const double pressScale = 1 - 0.05 * pressSpring->value();
    f.phase = look.phase;
    f.tail = look.tail;
    f.paper = Theme::paper().resolve(q);
    if (backdrop) {
        f.backdrop = backdrop->resolve(q);
        f.backdrop.setAlpha(255);
    }

    const double glowScale = breath + 0.25 * lev;
    f.glowRadius = 0.625 * core * glowScale;
    f.glowSigma = BlurredDisc::sigmaForRadius(0.08 * side) * glowScale;

    // Three rings a third of a cycle apart grow out of the core and fade; louder is brighter
    // and wider. Each is a core-sized circle outline drawn inside its bounds, then scaled.
    if (look.rings > 0.001) {
        for (int i = 0; i < 3; ++i) {
            // For t = 1, speed 0.9 and i = 1, p is fraction(0.333 + 0.9) = 0.233; in silence that
            // ring is scaled by 1.105 with alpha 0.38. Alpha reaches 0 as p nears 1, which hides
            // the jump back to the core.
            const double p = fraction(i / 3.0 + t * look.ringSpeed);
            const double scale = 1 + p * (0.45 + 0.35 * lev);
            // Radius core / 2 - 1 with width 2 puts the unscaled outline's outer edge exactly on
            // the core's edge.
            f.rings[size_t(i)] = {(core / 2 - 1) * scale, 2 * scale, (0.5 + 0.5 * lev) * (1 - p) * look.rings};
        }
        f.ringCount = 3;
    }

    // The factors multiply, so a full level under a full press nearly cancels out: 1.06 * 0.95 =
    // 1.007 before the breath.
    const double coreScale = (1 + 0.06 * lev) * breath * pressScale;
    f.coreRadius = core / 2 * coreScale;
    f.coreScale = coreScale;
    f.shadowRadius = f.coreRadius;
    f.shadowSigma = BlurredDisc::sigmaForRadius(0.06 * side);
    f.shadowOffsetY = 0.02 * side;
    f.sweepTurn = fraction(t * look.sweepRate / 360);
    f.highlightRadius = 0.8 * core * coreScale;

    // The arc turns once in 4 units of t, just outside the resting core. Its 0.3 turn is the 108°
    // that lockGradient is laid out for, so change the two together.
    f.lock = {look.lock, 1.12 * core / 2, 5, fraction(t / 4), 0.3};
    f.lockGlowSigma = BlurredDisc::sigmaForRadius(6);
    f.lockColor = Theme::live();
    // A 0.7 turn arc at 480° per unit of t, or one turn in 0.75; its alpha falls to 0 with
    // look.spinner outside the busy phase.
    f.spinner = {0.85 * look.spinner, 0.36 * core / 2, 3, fraction(t * 480 / 360), 0.7};
    return f;
}

} // namespace ParvoxKit
