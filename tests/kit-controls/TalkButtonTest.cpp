/*
 * Exercises the talk button through gestures and accessibility actions, whose start and stop calls
 * a Recorder logs; through phase, mode and window changes, which decide whether it animates; and
 * through frames compared pixel by pixel. makeButton() ties a button to its Recorder by reference
 * and freezes the clock, so that two renders differ only through what the test changed. The tests
 * play the host's part: the callbacks just log, so the phase stays as it is until a test calls
 * setPhase().
 */
#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Widgets/Haptics.h"
#include "ParvoxKit/Widgets/TalkButton.h"
#include "Rendering.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPainter>
#include <QPointingDevice>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using ParvoxKit::TalkButton;
using Phase = ParvoxKit::TalkButton::Phase;

namespace {

constexpr double fixedTime = 1000.25;

struct Recorder {
    QStringList calls;
    double level = 0;
    int levelReads = 0;
};

std::unique_ptr<TalkButton> makeButton(Recorder& r, Phase phase, bool locked)
{
    auto button = std::make_unique<TalkButton>(
        phase, locked, [&r] { ++r.levelReads; return r.level; }, 0.62, [&r] { r.calls << "start"; },
        [&r] { r.calls << "stop"; });
    button->setClock([] { return fixedTime; });
    // Motion is set explicitly, because a button at rest would draw the same frame at two times.
    // The 200 by 200 size is what the coordinates in perform() assume.
    button->setReduceMotion(false);
    button->resize(200, 200);
    return button;
}

QPointingDevice* touchScreen()
{
    // Created on the first call and shared from then on, so the touch steps come from one
    // registered device.
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

// QTest's touch sequence offers press, move, stationary and release but no cancel, so the event is
// built and sent by hand.
void sendTouchCancel(QWidget* widget)
{
    QTouchEvent cancel(QEvent::TouchCancel, touchScreen());
    QCoreApplication::sendEvent(widget, &cancel);
}

// One gesture step on the button.
enum class Step { press, release, releaseOutside, pressCorner, ungrab, touchDown, touchUp, touchCancel };

void perform(TalkButton& button, Step step)
{
    // The button is 200 by 200 with its circle's centre here. Both outside points lie within the
    // widget but beyond the radius of 100: (4, 4) is about 136 from the centre and (199, 2) about
    // 139. What they test is the round hit area, not the widget's edge.
    const QPoint centre(100, 100);
    switch (step) {
    case Step::press: QTest::mousePress(&button, Qt::LeftButton, {}, centre); break;
    case Step::pressCorner: QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(4, 4)); break;
    case Step::release: QTest::mouseRelease(&button, Qt::LeftButton, {}, centre); break;
    case Step::releaseOutside: QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(199, 2)); break;
    case Step::ungrab: {
        QEvent ungrab(QEvent::UngrabMouse);
        QCoreApplication::sendEvent(&button, &ungrab);
        break;
    }
    case Step::touchDown: QTest::touchEvent(&button, touchScreen()).press(0, centre, &button); break;
    case Step::touchUp: QTest::touchEvent(&button, touchScreen()).release(0, centre, &button); break;
    case Step::touchCancel: sendTouchCancel(&button); break;
    }
}

} // namespace

TEST(TalkButtonTouches, FollowTheTableOfModesAndPhases)
{
    // The phase stays as given through all steps, because start and stop merely log. A hold
    // therefore has to end from the button's own memory of the press: press, then release in idle
    // gives start, stop. In locked mode the call comes on release and depends on the phase: stop
    // while recording, start in idle or while the agent speaks.
    struct Case {
        const char* name;
        bool locked;
        Phase phase;
        QList<Step> steps;
        QStringList calls;
    };
    const QList<Case> cases = {
        {"hold: finger down starts", false, Phase::idle, {Step::press}, {"start"}},
        {"hold: finger up stops", false, Phase::idle, {Step::press, Step::release}, {"start", "stop"}},
        {"hold: lifting away from the button still stops", false, Phase::idle, {Step::press, Step::releaseOutside}, {"start", "stop"}},
        {"hold: press during the agent's speech starts, release stops", false, Phase::leadSpeaking, {Step::press, Step::release}, {"start", "stop"}},
        {"hold: lost mouse grab cancels and stops", false, Phase::idle, {Step::press, Step::ungrab}, {"start", "stop"}},
        {"hold: touch down and up", false, Phase::idle, {Step::touchDown, Step::touchUp}, {"start", "stop"}},
        {"hold: cancelled touch stops", false, Phase::idle, {Step::touchDown, Step::touchCancel}, {"start", "stop"}},
        {"hold: outside the circle nothing", false, Phase::idle, {Step::pressCorner, Step::release}, {}},
        {"locked: holding calls nothing", true, Phase::recording, {Step::press}, {}},
        {"locked: tap while recording stops", true, Phase::recording, {Step::press, Step::release}, {"stop"}},
        {"locked: tap in idle starts", true, Phase::idle, {Step::press, Step::release}, {"start"}},
        {"locked: tap while the agent speaks starts", true, Phase::leadSpeaking, {Step::press, Step::release}, {"start"}},
        {"locked: touch tap in idle starts", true, Phase::idle, {Step::touchDown, Step::touchUp}, {"start"}},
        {"locked: released off the button is no tap", true, Phase::idle, {Step::press, Step::releaseOutside}, {}},
        {"locked: cancelled gesture is no tap", true, Phase::recording, {Step::press, Step::ungrab, Step::release}, {}},
        {"locked: cancelled touch is no tap", true, Phase::idle, {Step::touchDown, Step::touchCancel}, {}},
        {"busy hold: nothing", false, Phase::busy, {Step::press, Step::release, Step::touchDown, Step::touchUp}, {}},
        {"busy locked: nothing", true, Phase::busy, {Step::press, Step::release, Step::touchDown, Step::touchUp}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new button for each row, so no half-finished gesture carries over, as in the rows that
        // end on a press.
        Recorder r;
        auto button = makeButton(r, c.phase, c.locked);
        button->show(); // touch events are delivered through the window
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
        for (Step step : c.steps)
            perform(*button, step);
        EXPECT_EQ(r.calls, c.calls);
    }
}

TEST(TalkButtonTouches, PressedOnlyWhileHeldInHoldMode)
{
    Recorder r;
    auto hold = makeButton(r, Phase::idle, false);
    QTest::mousePress(hold.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(hold->isPressed());
    QTest::mouseRelease(hold.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(hold->isPressed());

    auto locked = makeButton(r, Phase::idle, true);
    QTest::mousePress(locked.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(locked->isPressed()) << "locked mode draws no press shrink";
    QTest::mouseRelease(locked.get(), Qt::LeftButton, {}, QPoint(100, 100));
}

TEST(TalkButtonTouches, GestureEndsWhenTheButtonBecomesBusyOrChangesMode)
{
    Recorder r;
    auto button = makeButton(r, Phase::idle, false);
    QTest::mousePress(button.get(), Qt::LeftButton, {}, QPoint(100, 100));
    // Stands for the host's answer to start. Going busy then ends the hold with a stop, and the
    // release that follows must not add a second one.
    button->setPhase(Phase::recording);
    button->setPhase(Phase::busy);
    EXPECT_FALSE(button->isPressed());
    QTest::mouseRelease(button.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(r.calls, QStringList({"start", "stop"}));

    r.calls.clear();
    button->setPhase(Phase::idle);
    QTest::mousePress(button.get(), Qt::LeftButton, {}, QPoint(100, 100));
    // The press from hold mode is still down. The switch itself calls stop, and the later release
    // must not be taken for a locked-mode tap, which in idle would call start.
    button->setLocked(true);
    QTest::mouseRelease(button.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(r.calls, QStringList({"start", "stop"})) << "the hold ends with the mode, the release is no tap";
}

TEST(TalkButtonAccessibility, DefaultActionStopsWhileRecordingElseStarts)
{
    for (bool locked : {false, true}) {
        // The action depends on the phase and not on the mode. It differs from touch in busy,
        // where gestures call nothing but the action still calls start.
        for (Phase phase : {Phase::idle, Phase::recording, Phase::leadSpeaking, Phase::busy}) {
            SCOPED_TRACE(std::string(locked ? "locked " : "hold ") + QVariant::fromValue(phase).toString().toStdString());
            Recorder r;
            auto button = makeButton(r, phase, locked);
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button.get());
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(element->role(), QAccessible::Button);
            ASSERT_NE(element->actionInterface(), nullptr);
            EXPECT_EQ(element->actionInterface()->actionNames(), QStringList({QAccessibleActionInterface::pressAction()}));
            element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(r.calls, QStringList({phase == Phase::recording ? "stop" : "start"}));
        }
    }
}

TEST(TalkButtonAccessibility, TextForEveryPhaseAndMode)
{
    struct Case {
        Phase phase;
        bool locked;
        QString withoutName;
        QString withName;
    };
    const QList<Case> cases = {
        {Phase::idle, false, "Maintenez pour parler", "Maintenez pour parler"},
        {Phase::idle, true, "Touchez pour parler", "Touchez pour parler"},
        {Phase::recording, false, "Enregistrement, relâchez pour envoyer", "Enregistrement, relâchez pour envoyer"},
        {Phase::recording, true, "Enregistrement verrouillé, touchez pour envoyer", "Enregistrement verrouillé, touchez pour envoyer"},
        {Phase::leadSpeaking, false, "Agent parle", "Léa Dev parle"},
        {Phase::leadSpeaking, true, "Agent parle", "Léa Dev parle"},
        {Phase::busy, false, "Envoi en cours", "Envoi en cours"},
        {Phase::busy, true, "Envoi en cours", "Envoi en cours"},
    };
    // The name is the host's to give: one in the default settings is not the button's.
    ParvoxTest::TempHome home;
    // Created after home is in place, so that the default settings are the test's own.
    QSettings defaults;
    ParvoxKit::Pairing::save(defaults, std::nullopt, QStringLiteral("Nom du défaut"), std::nullopt);
    for (bool named : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((named ? "named: " : "unnamed: ") + c.withoutName.toStdString());
            Recorder r;
            auto button = makeButton(r, c.phase, c.locked);
            if (named)
                button->setAgentName(QStringLiteral("Léa Dev"));
            const QString expected = named ? c.withName : c.withoutName;
            EXPECT_EQ(button->accessibilityText(), expected);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(button.get())->text(QAccessible::Name), expected);
        }
    }
}

TEST(TalkButtonDrawing, LevelIsClampedAndNotANumberCountsAsSilence)
{
    EXPECT_EQ(TalkButton::clampLevel(1.7), 1.0);
    EXPECT_EQ(TalkButton::clampLevel(-0.2), 0.0);
    EXPECT_EQ(TalkButton::clampLevel(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(TalkButton::clampLevel(0.4), 0.4);

    // And the drawing agrees: 1.7 draws as 1, −0.2 and NaN as 0.
    Recorder r;
    auto button = makeButton(r, Phase::recording, false);
    // The clock is frozen, so the level is the one thing that changes between frames and equal
    // images mean equal levels were drawn. The last comparison, 0.5 against 0, makes sure that the
    // level shows at all.
    auto frameAt = [&](double level) {
        r.level = level;
        return KitControlsTest::render(*button, {200, 200});
    };
    EXPECT_EQ(frameAt(1.7), frameAt(1.0));
    EXPECT_EQ(frameAt(-0.2), frameAt(0.0));
    EXPECT_EQ(frameAt(std::numeric_limits<double>::quiet_NaN()), frameAt(0.0));
    EXPECT_NE(frameAt(0.5), frameAt(0.0));
}

TEST(TalkButtonDrawing, LevelIsReadOncePerFrameOnlyWhileRecording)
{
    for (Phase phase : {Phase::idle, Phase::recording, Phase::leadSpeaking, Phase::busy}) {
        Recorder r;
        auto button = makeButton(r, phase, false);
        KitControlsTest::render(*button, {120, 120});
        EXPECT_EQ(r.levelReads, phase == Phase::recording ? 1 : 0) << QVariant::fromValue(phase).toString().toStdString();
    }
}

TEST(TalkButtonDrawing, BreathesOnlyInIdleWithinThreePercent)
{
    double low = 2, high = 0;
    for (int i = 0; i <= 1000; ++i) {
        // 1001 samples 0.00314 s apart span 3.14 s, about one full breath. Near 700000000 a double
        // still resolves about 0.0000001 s, so the step is not lost to rounding.
        const double t = 700000000.0 + i * 0.00314;
        const double b = TalkButton::breath(Phase::idle, t);
        low = std::min(low, b);
        high = std::max(high, b);
        for (Phase other : {Phase::recording, Phase::leadSpeaking, Phase::busy})
            EXPECT_EQ(TalkButton::breath(other, t), 1.0);
    }
    EXPECT_GE(low, 0.97);
    EXPECT_LE(high, 1.03);
    // The outer limits alone would also pass for no movement; these ask that the swing nearly
    // reaches 3 percent both ways.
    EXPECT_LT(low, 0.9705);
    EXPECT_GT(high, 1.0295);
}

TEST(TalkButtonDrawing, OneHapticPerPhaseChange)
{
    Recorder r;
    auto button = makeButton(r, Phase::idle, false);
    // The counter belongs to Haptics and not to the button, so earlier tests may have raised it.
    // Three changes count: idle to recording, recording to busy, busy to idle. Setting recording
    // again or switching the lock adds nothing.
    ParvoxKit::Haptics::resetImpactCount();
    button->setPhase(Phase::recording);
    button->setPhase(Phase::recording);
    button->setLocked(true);
    button->setPhase(Phase::busy);
    button->setPhase(Phase::idle);
    EXPECT_EQ(ParvoxKit::Haptics::impactCount(), 3);
}

TEST(TalkButtonDrawing, ReduceMotionStopsTheClock)
{
    Recorder r;
    double now = 5000;
    auto button = makeButton(r, Phase::recording, true);
    button->setClock([&now] { return now; });
    button->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
    EXPECT_TRUE(button->isAnimating());

    const QImage before = KitControlsTest::render(*button, {200, 200});
    now += 0.37;
    EXPECT_NE(KitControlsTest::render(*button, {200, 200}), before) << "rings, sweep and lock ring move";

    button->setReduceMotion(true);
    EXPECT_FALSE(button->isAnimating());
    const QImage still = KitControlsTest::render(*button, {200, 200});
    now += 0.41;
    EXPECT_EQ(KitControlsTest::render(*button, {200, 200}), still);

    button->hide();
    // Motion is allowed again while the button is hidden, which must not be enough to start the
    // animation.
    button->setReduceMotion(false);
    EXPECT_FALSE(button->isAnimating()) << "no frames while hidden";
}

// The idle breath moves only in the active window; the phases that show progress move in any
// window that is on screen. Either way the drawing holds still once its clock has stopped.
TEST(TalkButtonDrawing, IdleRestsWhileItsWindowIsInactive)
{
    double now = 5000;
    QWidget window;
    window.resize(220, 220);
    // The parent window owns the button and deletes it. now is declared earlier, so it outlives
    // the clock closure.
    auto* button = new TalkButton(Phase::idle, false, [] { return 0.0; }, 0.62, [] {}, [] {}, &window);
    button->setClock([&now] { return now; });
    button->setReduceMotion(false);
    button->resize(200, 200);
    QWidget other;
    other.resize(100, 100);

    // Waits for both: activity decides whether idle moves, and exposure whether the button is on
    // screen. Activating one window takes activity from the other.
    const auto activate = [](QWidget& w) {
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w) && QTest::qWaitForWindowExposed(&w);
    };
    ASSERT_TRUE(activate(window));
    EXPECT_TRUE(button->isAnimating());
    EXPECT_EQ(button->frameTime(), now);

    ASSERT_TRUE(activate(other));
    ASSERT_FALSE(window.isActiveWindow());
    EXPECT_FALSE(button->isAnimating()) << "idle in an inactive window";
    const QImage resting = KitControlsTest::render(*button, {200, 200});
    now += 0.8; // a quarter of a breath
    // The time stays at the value it had when the clock stopped, 5000, although now is 5000.8.
    EXPECT_EQ(button->frameTime(), 5000);
    EXPECT_EQ(KitControlsTest::render(*button, {200, 200}), resting);

    ASSERT_TRUE(activate(window));
    EXPECT_TRUE(button->isAnimating()) << "active again";
    EXPECT_EQ(button->frameTime(), now);
    EXPECT_NE(KitControlsTest::render(*button, {200, 200}), resting);

    for (Phase progress : {Phase::recording, Phase::leadSpeaking, Phase::busy}) {
        SCOPED_TRACE(QVariant::fromValue(progress).toString().toStdString());
        // Each round starts and ends with window active and the button idle, so the phases do not
        // affect one another.
        button->setPhase(progress);
        ASSERT_TRUE(activate(other));
        EXPECT_TRUE(button->isAnimating()) << "progress shows in an inactive window";
        now += 0.25;
        EXPECT_EQ(button->frameTime(), now);
        button->setPhase(Phase::idle);
        EXPECT_FALSE(button->isAnimating()) << "back to idle in the inactive window";
        ASSERT_TRUE(activate(window));
        EXPECT_TRUE(button->isAnimating());
    }

    window.showMinimized();
    // A progress phase is used here because idle would stop for inactivity alone. The window
    // system minimises in its own time, hence the wait.
    button->setPhase(Phase::recording);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return !button->isAnimating(); })) << "minimised";
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(button->isAnimating());
}

TEST(TalkButtonDrawing, RendersEveryPhase)
{
    struct Case {
        const char* file;
        Phase phase;
        bool locked;
        double level;
    };
    const QList<Case> cases = {
        {"talk-idle.png", Phase::idle, false, 0},
        {"talk-recording.png", Phase::recording, false, 0.6},
        {"talk-recording-locked.png", Phase::recording, true, 0.3},
        {"talk-leadSpeaking.png", Phase::leadSpeaking, true, 0},
        {"talk-busy.png", Phase::busy, false, 0},
    };
    ParvoxTest::TempHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Recorder r;
        r.level = c.level;
        auto button = makeButton(r, c.phase, c.locked);
        const QImage image = KitControlsTest::render(*button, {300, 300});
        KitControlsTest::save(image, c.file);
        // The core sits at the centre; the corners stay background.
        const QColor background = button->palette().color(QPalette::Window);
        // The image has two pixels per unit, so 300 by 300 becomes 600 by 600 with its centre at
        // (300, 300). This point is 120 pixels, or 60 units, below it.
        EXPECT_NE(image.pixelColor(300, 300 + 120), background);
        EXPECT_EQ(image.pixelColor(2, 2), background);
    }
}

// The usual pixel path and the gradient-and-stroke path draw the same button.
TEST(TalkButtonDrawing, PixelPathMatchesTheVectorPath)
{
    struct Case {
        Phase phase;
        bool locked;
    };
    for (const Case& c : QList<Case>{{Phase::idle, false}, {Phase::recording, false}, {Phase::recording, true},
                                      {Phase::leadSpeaking, false}, {Phase::busy, false}}) {
        SCOPED_TRACE(QVariant::fromValue(c.phase).toString().toStdString() + (c.locked ? " locked" : ""));
        Recorder r;
        r.level = 0.4;
        auto button = makeButton(r, c.phase, c.locked);
        const QImage pixels = KitControlsTest::render(*button, {240, 240});
        button->setVectorOnly(true);
        const QImage vector = KitControlsTest::render(*button, {240, 240});
        double total = 0;
        int far = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                const QColor a = pixels.pixelColor(x, y), b = vector.pixelColor(x, y);
                // The largest difference among red, green and blue. The average of these catches a
                // slight shift over the whole image, the count above 48 a strong one in a few
                // places: of 480 by 480 = 230400 pixels, at most 921 may be that far apart.
                const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
                total += d;
                far += d > 48;
            }
        const double pixelsCount = double(pixels.width()) * pixels.height();
        EXPECT_LT(total / pixelsCount, 2.5);
        EXPECT_LT(far / pixelsCount, 0.004);
    }
}

// From one frame to the next the button redraws only what moved; every frame must still be the
// very image a button drawing it for the first time makes.
TEST(TalkButtonDrawing, FramesDrawnAfterOthersMatchFirstFrames)
{
    struct Case {
        const char* name;
        Phase phase;
        bool locked;
        bool backdrop;
        qreal dpr;
    };
    const QList<Case> cases = {
        {"recording", Phase::recording, false, false, 1},
        {"recording on a backdrop", Phase::recording, false, true, 1},
        {"recording, hidpi", Phase::recording, false, false, 2},
        {"recording locked", Phase::recording, true, true, 1},
        {"speaking", Phase::leadSpeaking, false, true, 1},
        {"idle", Phase::idle, false, false, 1},
    };
    // Calls paintFrame() with an explicit time, past the button's clock. The transparent fill
    // leaves pixels the button does not paint visible as such, so they are compared too.
    auto paint = [](TalkButton& button, qreal dpr, double t) {
        QImage image(QSize(180, 180) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        button.paintFrame(painter, QRectF(0, 0, 180, 180), t);
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.level = 0.45;
        // Lives through all 48 frames and carries whatever it keeps from one to the next. The
        // button it is compared with is made anew for each frame; both read the same Recorder, so
        // they see the same level.
        auto kept = makeButton(r, c.phase, c.locked);
        if (c.backdrop)
            kept->setBackdrop(ParvoxKit::Theme::background());
        // Frames 0 to 15 have level 0.45; 16 to 23 climb from 0.45 to 0.59 in steps of 0.02; from
        // 24 on it is 0.8, a jump.
        for (int n = 0; n < 48; ++n) {
            // The level holds, then moves, then holds again; the sweep and rings turn throughout.
            r.level = n < 16 ? 0.45 : n < 24 ? 0.45 + 0.02 * (n - 16) : 0.8;
            const double t = 700000000.0 + n * 0.07;
            const QImage next = paint(*kept, c.dpr, t);
            auto fresh = makeButton(r, c.phase, c.locked);
            if (c.backdrop)
                fresh->setBackdrop(ParvoxKit::Theme::background());
            ASSERT_EQ(next, paint(*fresh, c.dpr, t)) << "frame " << n;
        }
    }
}

// On a backdrop the button paints every pixel of its rectangle, beside the square too.
TEST(TalkButtonDrawing, BackdropIsPaintedAcrossTheWholeRectangle)
{
    Recorder r;
    auto button = makeButton(r, Phase::idle, false);
    const QColor window = ParvoxKit::Theme::background().resolve(button.get());
    button->setBackdrop(ParvoxKit::Theme::background());
    // With this attribute Qt does not clear the area before a paint, so it may be set only as long
    // as the button covers its whole rectangle, and has to go with the backdrop.
    EXPECT_TRUE(button->testAttribute(Qt::WA_OpaquePaintEvent));
    // The drawing square is 200 wide and centred, so it spans x from 30 to 230. The points at x =
    // 20 and 240 lie in the strips beside it, and (31, 1) just inside its corner, outside the
    // circle.
    button->resize(260, 200);
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    // Magenta stays visible wherever the button paints nothing. The empty render flags below keep
    // Qt from drawing the widget's background first, which would hide such a gap.
    image.fill(Qt::magenta);
    button->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    for (QPoint p : {QPoint(0, 0), QPoint(259, 199), QPoint(20, 100), QPoint(240, 100), QPoint(31, 1)})
        EXPECT_EQ(image.pixelColor(p), window) << p.x() << "," << p.y();
    EXPECT_NE(image.pixelColor(130, 50), window) << "the core";

    button->setBackdrop(std::nullopt);
    EXPECT_FALSE(button->testAttribute(Qt::WA_OpaquePaintEvent));
}

// Frames at the rate the motion needs: the rings within about two pixels a frame, so a small
// button records at fewer frames than a large one, and a resize or the lock changes the rate.
TEST(TalkButtonDrawing, TheRingsFrameRateFollowsTheSize)
{
    TalkButton button(Phase::recording, false, [] { return 0.0; }, 0.62, [] {}, [] {});
    // A screen that reports less than 1 Hz, or no screen, counts as 60.
    const qreal hz = button.screen() && button.screen()->refreshRate() >= 1 ? button.screen()->refreshRate() : 60;
    const auto fps = [&] { return 1000.0 / button.frameIntervalMs(); };
    struct Case {
        Phase phase;
        bool locked;
        int side;
        double low, high;
    };
    // At 170 units the rings need about 19 frames a second and at 300 about 30, while at 60 the
    // rate is about 15. The lock raises 170 to about 30. A slow screen lowers both limits to its
    // own rate, and the extra 1 allows for intervals in whole milliseconds: 33 ms is 30.3 frames a
    // second.
    for (const Case& c : {Case{Phase::recording, false, 170, 18, 20}, Case{Phase::recording, false, 300, 29, 31},
                          Case{Phase::recording, false, 60, 14, 16}, Case{Phase::recording, true, 170, 29, 31},
                          Case{Phase::leadSpeaking, false, 170, 14, 16}, Case{Phase::idle, false, 300, 14, 16}}) {
        button.setPhase(c.phase);
        button.setLocked(c.locked);
        button.resize(c.side, c.side);
        EXPECT_GE(fps(), std::min<double>(c.low, hz)) << int(c.phase) << " " << c.locked << " " << c.side;
        EXPECT_LE(fps(), std::min<double>(c.high, hz) + 1) << int(c.phase) << " " << c.locked << " " << c.side;
    }
    button.setPhase(Phase::busy);
    // Busy runs at the screen's own rate: at 60 Hz, 1000 / 60 rounds to 17 ms.
    EXPECT_EQ(button.frameIntervalMs(), int(std::lround(1000 / hz)));
}
