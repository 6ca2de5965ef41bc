// One frame of the talk button, as the display clock asks for it: the whole drawing rebuilt
// into a 300 × 300 image. The recording frame is the heaviest (glow, three rings, sweep, level).

#include "ParvoxKit/Widgets/TalkButton.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

using ParvoxKit::TalkButton;
using Phase = TalkButton::Phase;

namespace {

void frame(benchmark::State& state, Phase phase, bool locked, qreal dpr, bool steadyLevel = false)
{
    // The button's callback reads this variable by reference, so the loop changes the level just
    // by writing it; it must outlive the button.
    double level = 0;
    TalkButton button(phase, locked, [&level] { return level; }, 0.62, [] {}, [] {});
    button.setReduceMotion(false);
    // The image is sized in physical pixels: a dpr of 2 gives 600 × 600, four times the pixels,
    // while the painter still works in 300 × 300 coordinates.
    QImage image(QSize(300, 300) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    double t = 760000000.0;
    for (auto _ : state) {
        // Time moves by a fixed 1/60 s a frame, not by the clock, so the animation times drawn do
        // not depend on how fast the machine is.
        t += 1.0 / 60;
        // The moving level swings between 0.1 and 0.9.
        level = steadyLevel ? 0.5 : 0.5 + 0.4 * std::sin(t * 7);
        image.fill(Qt::white);
        QPainter painter(&image);
        button.paintFrame(painter, QRectF(0, 0, 300, 300), t);
        // Ended before the pixels are handed over, so that the painter's work on the image is
        // finished and counted.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_TalkButtonFrame_Recording(benchmark::State& s) { frame(s, Phase::recording, false, 1); }
// A level that holds still, as in the gallery: only the rings and the sweep move.
void BM_TalkButtonFrame_RecordingSteadyLevel(benchmark::State& s) { frame(s, Phase::recording, false, 1, true); }
void BM_TalkButtonFrame_RecordingLocked(benchmark::State& s) { frame(s, Phase::recording, true, 1); }
void BM_TalkButtonFrame_Idle(benchmark::State& s) { frame(s, Phase::idle, false, 1); }
void BM_TalkButtonFrame_LeadSpeaking(benchmark::State& s) { frame(s, Phase::leadSpeaking, false, 1); }
void BM_TalkButtonFrame_Busy(benchmark::State& s) { frame(s, Phase::busy, false, 1); }
void BM_TalkButtonFrame_Recording_HiDpi(benchmark::State& s) { frame(s, Phase::recording, false, 2); }

} // namespace

BENCHMARK(BM_TalkButtonFrame_Recording)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TalkButtonFrame_RecordingSteadyLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TalkButtonFrame_RecordingLocked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TalkButtonFrame_Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TalkButtonFrame_LeadSpeaking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TalkButtonFrame_Busy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TalkButtonFrame_Recording_HiDpi)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Set before QApplication is built, because it picks its platform plugin then. A value already
    // in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built before benchmark::Initialize(), so Qt takes its own options out of argv first.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
