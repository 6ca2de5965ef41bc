#pragma once
// What a phase looks like, as numbers the drawing blends from one phase to the next while the
// phase spring runs, and the colour helpers the look and the painting share.

#include <QColor>
#include <QString>

namespace ParvoxKit {

namespace TalkButtonColors {

inline QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

inline QColor mix(const QColor& a, const QColor& b, double p)
{
    const auto lerp = [p](float x, float y) { return x + (y - x) * float(p); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

} // namespace TalkButtonColors

inline const QString& talkButtonSpeakerSymbol()
{
    static const QString name = QStringLiteral("speaker.wave.3.fill");
    return name;
}

struct TalkButtonLook {
    QColor phase;
    QColor tail;
    double rings = 0;
    double ringSpeed = 0.9;
    double sweepRate = 25;
    double lock = 0;
    double spinner = 0;
    double breathAmplitude = 0;

    static TalkButtonLook blend(const TalkButtonLook& a, const TalkButtonLook& b, double p)
    {
        TalkButtonLook r;
        r.phase = TalkButtonColors::mix(a.phase, b.phase, p);
        r.tail = TalkButtonColors::mix(a.tail, b.tail, p);
        r.rings = a.rings + (b.rings - a.rings) * p;
        r.ringSpeed = b.rings > 0 ? b.ringSpeed : a.ringSpeed;
        r.sweepRate = b.sweepRate;
        r.lock = a.lock + (b.lock - a.lock) * p;
        r.spinner = a.spinner + (b.spinner - a.spinner) * p;
        r.breathAmplitude = a.breathAmplitude + (b.breathAmplitude - a.breathAmplitude) * p;
        return r;
    }
};

} // namespace ParvoxKit
