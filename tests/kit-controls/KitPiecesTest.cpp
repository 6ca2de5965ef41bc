/*
 * Checks small widgets and the motion behind them in two ways: by reading numbers such as scale,
 * glow radius and pulse opacity, and by looking at what gets drawn, either as pixels of a rendered
 * image or as the regions of real paint events. Each test builds its own widgets and shares no
 * state with the others. Animations run in real time, so a test waits out a computed settling time
 * or polls with a timeout. Saved images are only by-products: the assertions look at the image in
 * memory.
 */
#include "ParvoxKit/Widgets/ModePicker.h"
#include "ParvoxKit/Widgets/Panel.h"
#include "ParvoxKit/Widgets/StatusPill.h"
#include "ParvoxKit/Widgets/TalkButton.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "Rendering.h"
#include "RunTask.h"
#include "widgets/motion/PressStyle.h"
#include "widgets/motion/SpringAnimation.h"

#include <QAbstractButton>
#include <QPaintEvent>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace ParvoxKit;

namespace {

// Fills its whole area with black through the style's painter changes, so shrinking and fading can
// be read straight from the rendered pixels.
class SquareButton : public QAbstractButton {
public:
    SquareButton() : style(new PressStyle(this)) { resize(100, 100); }
    PressStyle* style;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Has to come before the fill: changes to a painter affect only what is drawn afterwards.
        style->apply(p, QRectF(rect()));
        p.fillRect(rect(), Qt::black);
    }
};

// Turns the spring's settling time from seconds into a wait in milliseconds, plus 150 ms of margin
// for late timer ticks. A spring that settles in 0.4 s gives 400 + 150 = 550.
int settleMs(const Spring& spring)
{
    return int(spring.settlingTime() * 1000) + 150;
}

} // namespace

TEST(SpringAnimation, FollowsTheSpringAndKeepsItsPlaceWhenRetargeted)
{
    // Going from 0 to 1 makes the value equal to the spring's own progress, with no offset or
    // scale to work out.
    SpringAnimation spring(Theme::press(), 0);
    spring.animateTo(1);
    // These moments, in seconds, are computed and not waited for, so the checks do not depend on
    // how fast the test runs.
    for (double t : {0.0, 0.05, 0.1, 0.2, 0.4})
        EXPECT_NEAR(spring.valueAt(t), Theme::press().progress(t), 1e-9) << t;
    EXPECT_EQ(spring.valueAt(10), 1.0);

    // Lets the motion run for at least 60 ms, so that the retargeting below happens on the way up
    // and not at rest.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return spring.currentTime() >= 60; }, 2000));
    const double here = spring.value();
    spring.animateTo(0);
    EXPECT_EQ(spring.valueAt(0), here) << "no jump when the target changes";
    // The new target lies below the current value, yet the speed is still positive: the retargeted
    // motion starts with the old one's velocity as well as its position.
    EXPECT_GT(spring.velocityAt(0), 0) << "the motion under way carries on for a moment";
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return spring.state() == QAbstractAnimation::Stopped; }, 3000));
    EXPECT_EQ(spring.value(), 0.0);
}

TEST(PressStyle, ShrinksAndFadesWhilePressedAndSpringsBack)
{
    SquareButton button;
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.style->scale(), 1.0);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 50));
    // The wait also runs the event loop, without which the animation would not advance.
    QTest::qWait(settleMs(Theme::press()));
    EXPECT_NEAR(button.style->scale(), 0.97, 1e-6);
    EXPECT_NEAR(button.style->opacity(), 0.85, 1e-6);
    // The image has two pixels per unit, so (100, 100) is the button's centre. At 0.97 the
    // 100-unit square loses 3 units, or 1.5 a side when it shrinks about its centre. That is 3
    // pixels, and column 2 falls in that margin.
    const QImage pressed = KitControlsTest::render(button, {100, 100});
    KitControlsTest::save(pressed, "press-style-pressed.png");
    // The black square now stops short of the edge, and is no longer fully black.
    EXPECT_NE(pressed.pixelColor(2, 100), QColor(Qt::black));
    EXPECT_NE(pressed.pixelColor(100, 100), QColor(Qt::black));

    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::qWait(settleMs(Theme::press()));
    // Compared exactly, unlike the pressed values: a released button must come to rest at full
    // size and opacity, with no remainder.
    EXPECT_EQ(button.style->scale(), 1.0);
    EXPECT_EQ(button.style->opacity(), 1.0);
}

TEST(Panel, FillsBehindAndDrawsItsBorderInsideItsFrame)
{
    for (qreal radius : {0.0, 12.0}) {
        SCOPED_TRACE(radius);
        Panel panel(radius);
        auto* label = new QLabel(QStringLiteral("Contenu"));
        // An opaque label would hide the panel's surface at (80, 40), where the tint is sampled.
        label->setStyleSheet(QStringLiteral("background: transparent;"));
        panel.setContent(label);
        panel.resize(160, 80);
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        // White is the reference for the checks below: a tint shows as a lightness under 255, and
        // a corner the panel leaves alone stays exactly white.
        image.fill(Qt::white);
        // DrawChildren without DrawWindowBackground keeps the widget's window background from
        // covering the white.
        panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        KitControlsTest::save(image, radius == 0 ? "panel-square.png" : "panel-rounded.png");

        const QColor border = image.pixelColor(80, 0);  // the top edge's first row
        const QColor inside = image.pixelColor(80, 40);
        EXPECT_LT(border.lightness(), inside.lightness()) << "the 1-pixel line lies on the frame's first row";
        EXPECT_LT(inside.lightness(), 255) << "the surface tints the inside";
        EXPECT_EQ(image.pixelColor(80, 2), inside) << "the line is one pixel wide";
        if (radius == 0)
            EXPECT_NEAR(image.pixelColor(0, 0).lightness(), border.lightness(), 4) << "square corners";
        else
            EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)) << "rounded corners";
        EXPECT_EQ(label->geometry(), QRect(0, 0, 160, 80)) << "no padding";
    }
}

TEST(StatusPill, GlowsWhenLiveAndPulsesOnceOnEachChange)
{
    StatusPill pill(QStringLiteral("En ligne · 2"), Theme::live(), false);
    EXPECT_EQ(pill.glowRadius(), 0);
    EXPECT_EQ(pill.dotOpacity(), 1.0);
    EXPECT_FALSE(pill.isPulsing());

    pill.setText(QStringLiteral("En ligne · 3"));
    EXPECT_FALSE(pill.isPulsing()) << "a new text alone does not pulse";

    pill.setLive(true);
    EXPECT_EQ(pill.glowRadius(), 4);
    EXPECT_TRUE(pill.isPulsing());

    pill.setLive(false);
    EXPECT_TRUE(pill.isPulsing());
    EXPECT_EQ(pill.dotOpacity(), 1.0) << "no dimming once no longer live";
    EXPECT_EQ(pill.glowRadius(), 0);

    // 1 → 0.35 in 0.8 s, back to 1 in another 0.8 s, easing in and out.
    EXPECT_EQ(StatusPill::pulseOpacity(0), 1.0);
    // The argument is in milliseconds. Halfway down, at 400, the value is (1 + 0.35) / 2 = 0.675,
    // and 1200 mirrors it on the way back up.
    EXPECT_NEAR(StatusPill::pulseOpacity(800), 0.35, 1e-6);
    EXPECT_NEAR(StatusPill::pulseOpacity(400), 0.675, 0.01);
    // A straight fall would already be at 1 - 0.65 × 100 / 800 ≈ 0.92 here, so the 0.95 bound
    // fails without the easing.
    EXPECT_GT(StatusPill::pulseOpacity(100), 0.95) << "eases in";
    EXPECT_NEAR(StatusPill::pulseOpacity(1200), 0.675, 0.01);
    EXPECT_EQ(StatusPill::pulseOpacity(1600), 1.0);
}

// What each paint of the pill covers, whole or part.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) : widget(widget) { widget->installEventFilter(this); }
    QWidget* widget;
    QList<QRegion> regions;
    // A paint is whole when nothing of the widget's rectangle is left after taking the region
    // away, whatever pieces the region is made of.
    bool isWhole(const QRegion& r) const { return (QRegion(widget->rect()) - r).isEmpty(); }
    int whole() const
    {
        return int(std::count_if(regions.begin(), regions.end(), [this](const QRegion& r) { return isWhole(r); }));
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent*>(event)->region());
        // Returning false passes the event on, so the widget still paints itself while being
        // watched.
        return false;
    }
};

TEST(StatusPill, APulseRedrawsOnlyTheDotAtThirtyFramesASecondAndNothingWhenNotLive)
{
    QWidget window;
    window.resize(240, 60);
    auto* pill = new StatusPill(QStringLiteral("Enregistrement…"), Theme::live(), false, &window);
    pill->move(20, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // Installed once the window's first paints have been processed, so that they are not counted
    // against the pulse.
    PaintLog log(pill);

    pill->setLive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pill->isPulsing(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_LE(log.whole(), 1) << "the change itself; the pulse's frames do not redraw the text";
    const auto dotFrames = log.regions.size() - log.whole();
    EXPECT_GE(dotFrames, 1) << "the pulse's last frame at least";
    // Integer division gives 1600 / 30 = 53, so at most 55 partial paints are accepted for one
    // pulse of 1600 ms. Sixty a second would give about 96.
    EXPECT_LE(dotFrames, 1600 / 30 + 2) << "no more than 30 frames a second";
    // Paint regions are in the pill's own coordinates, so its place in the window does not shift
    // the limit of 40.
    for (const QRegion& region : log.regions) {
        if (!log.isWhole(region))
            EXPECT_LT(region.boundingRect().right(), 40) << "the dot and its glow only";
    }

    // Starts the count afresh, so that the first pulse's frames do not weigh on the second.
    log.regions.clear();
    pill->setLive(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pill->isPulsing(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_LE(log.regions.size(), 1) << "a dot no longer live does not dim: its pulse draws nothing";
}

TEST(StatusPill, RendersLiveAndIdle)
{
    StatusPill live(QStringLiteral("En direct · 12:04"), Theme::live(), true);
    StatusPill idle(QStringLiteral("Arrêté"), Theme::gray(), false);
    const QImage a = KitControlsTest::render(live);
    const QImage b = KitControlsTest::render(idle);
    KitControlsTest::save(a, "status-pill-live.png");
    KitControlsTest::save(b, "status-pill-idle.png");
    // Neither the text nor the live state may change the height, or a pill would move its
    // neighbours when it changes.
    EXPECT_EQ(live.sizeHint().height(), idle.sizeHint().height());
}

TEST(DarkAppearance, ControlsFollowTheWindowsPalette)
{
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    // Declared before the picker because its two callbacks hold a reference to it.
    bool locked = true;
    ModePicker picker([&] { return locked; }, [&](bool v) { locked = v; });
    TalkButton button(TalkButton::Phase::idle, false, [] { return 0.0; }, 0.62, [] {}, [] {});
    // A constant clock keeps the drawing from depending on when the test runs.
    button.setClock([] { return 1000.0; });
    StatusPill pill(QStringLiteral("En direct"), Theme::live(), true);
    // The list's type is spelled out because the three pointers have different types and none
    // could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{&picker, &button, &pill})
        w->setPalette(dark);
    // 200 units make 400 pixels, so the pixel (140, 140) read below is the point (70, 70), 30
    // units left of and above the centre.
    const QImage talk = KitControlsTest::render(button, {200, 200});
    KitControlsTest::save(talk, "dark-talk-idle.png");
    KitControlsTest::save(KitControlsTest::render(picker), "dark-mode-picker.png");
    KitControlsTest::save(KitControlsTest::render(pill), "dark-status-pill.png");
    // Ink is white in the dark: the idle core is light, on a black window.
    EXPECT_GT(talk.pixelColor(200 - 60, 200 - 60).lightness(), 200);
    EXPECT_LT(talk.pixelColor(2, 2).lightness(), 10);
}
