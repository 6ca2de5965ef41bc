/*
 * Drives the two-segment picker with mouse clicks, refreshes and off-screen rendering, then checks
 * what it writes, what it reports as selected and what it paints. A Binding stands behind the
 * picker: one closure reads its value, the other stores a new one and logs the write, so the
 * picker and the test share that state. Selection is read through accessibility and the capsule
 * separately, because the capsule takes time to arrive.
 */
#include "ParvoxKit/Widgets/ModePicker.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "Rendering.h"
#include "RunTask.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

using ParvoxKit::ModePicker;

namespace {
struct Binding {
    bool locked = false;
    QList<bool> writes;
};

// Both closures hold b by reference, so the Binding has to be declared before the picker and
// outlive it.
std::unique_ptr<ModePicker> makePicker(Binding& b)
{
    return std::make_unique<ModePicker>([&b] { return b.locked; }, [&b](bool v) { b.writes << v; b.locked = v; });
}

bool selected(QAbstractButton* segment)
{
    return QAccessible::queryAccessibleInterface(segment)->state().checked;
}
} // namespace

TEST(ModePicker, TappingLockedSetsTheBindingAndSlidesTheCapsule)
{
    Binding b;
    auto picker = makePicker(b);
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
    EXPECT_EQ(picker->holdSegment()->text(), QStringLiteral("Maintenir"));
    EXPECT_EQ(picker->lockedSegment()->text(), QStringLiteral("Verrouillé"));
    EXPECT_TRUE(selected(picker->holdSegment()));
    EXPECT_FALSE(selected(picker->lockedSegment()));
    EXPECT_EQ(picker->capsulePosition(), 0.0);

    QTest::mouseClick(picker->lockedSegment(), Qt::LeftButton);
    EXPECT_EQ(b.writes, QList<bool>({true}));
    EXPECT_TRUE(picker->locked());
    EXPECT_TRUE(selected(picker->lockedSegment()));
    EXPECT_FALSE(selected(picker->holdSegment()));
    EXPECT_LT(picker->capsulePosition(), 0.5) << "the capsule springs over instead of jumping";
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return picker->capsulePosition() == 1.0; }, 3000));

    QTest::mouseClick(picker->lockedSegment(), Qt::LeftButton);
    EXPECT_EQ(b.writes, QList<bool>({true, true})) << "tapping the selected segment sets the same value again";

    QTest::mouseClick(picker->holdSegment(), Qt::LeftButton);
    EXPECT_EQ(b.writes, QList<bool>({true, true, false}));
    EXPECT_FALSE(b.locked);
}

TEST(ModePicker, FollowsTheBindingWhenRefreshed)
{
    Binding b;
    auto picker = makePicker(b);
    // The value changes without the picker's setter, so refresh() has to pick it up; writing it
    // back would show in writes.
    b.locked = true;
    picker->refresh();
    EXPECT_TRUE(selected(picker->lockedSegment()));
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return picker->capsulePosition() == 1.0; }, 3000));
    EXPECT_TRUE(b.writes.isEmpty());
}

TEST(ModePicker, RendersBothStates)
{
    for (bool locked : {false, true}) {
        Binding b;
        b.locked = locked;
        auto picker = makePicker(b);
        const QImage image = KitControlsTest::render(*picker);
        KitControlsTest::save(image, locked ? "mode-picker-locked.png" : "mode-picker-hold.png");
        // The filled capsule (ink) lies under the selected segment's centre.
        // Looked for on a row in the segments' top padding, clear of the labels.
        auto probe = [](QAbstractButton* s) { return QPoint(s->geometry().center().x(), s->geometry().top() + 11); };
        const QPoint selectedCentre = probe(locked ? picker->lockedSegment() : picker->holdSegment());
        const QPoint otherCentre = probe(locked ? picker->holdSegment() : picker->lockedSegment());
        const QColor ink = ParvoxKit::Theme::ink().resolve(picker.get());
        // Works in image pixels, two per widget unit. The probe sits 11 units below the segment's
        // top, so c.y() * 2 - 16 is 6 pixels, or 3 units, below that top. The lowest lightness
        // over 61 columns stands for the row.
        auto darkest = [&](QPoint c) {
            int low = 255;
            for (int dx = -30; dx <= 30; ++dx)
                low = std::min(low, image.pixelColor((c.x() + dx) * 2, c.y() * 2 - 16).lightness());
            return low;
        };
        EXPECT_EQ(darkest(selectedCentre), ink.lightness());
        EXPECT_GT(darkest(otherCentre), 150);
    }
}
