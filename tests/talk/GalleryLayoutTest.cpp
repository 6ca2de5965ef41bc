// The controls gallery: each caption right under its own control, clear of the next row and of
// the level slider, and no empty band left under the messages.

#include "GalleryWindow.h"
#include "RunTask.h"
#include "TestEnvironment.h"
#include "WindowTransitions.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

TEST(GalleryLayout, CaptionsSitUnderTheirOwnControlsAndNothingIsLeftEmpty)
{
    GalleryWindow window(GalleryWindow::Content::everything);
    window.show();
    window.adjustSize();
    window.fitHeight();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto rectOf = [&](QWidget* w) { return QRect(w->mapTo(&window, QPoint()), w->size()); };
    const QList<QPair<QWidget*, QWidget*>> captions = window.captions();
    ASSERT_EQ(captions.size(), 10); // eight talk buttons, two columns of message rows
    for (const auto& [control, caption] : captions) {
        const QRect c = rectOf(control);
        const QRect text = rectOf(caption);
        const QString name = static_cast<QLabel*>(caption)->text();
        SCOPED_TRACE(name.toStdString());
        EXPECT_GE(text.top(), c.bottom());        // under it, not over it
        EXPECT_LE(text.top() - c.bottom(), 8);    // and close to it
        EXPECT_NEAR(text.center().x(), c.center().x(), 2);
        // Well clear of the control below it, so it cannot read as that one's label.
        for (const auto& [other, unused] : captions) {
            const QRect o = rectOf(other);
            if (other != control && o.top() >= text.bottom() && o.left() < text.right() && o.right() > text.left())
                EXPECT_GE(o.top() - text.bottom(), 12);
        }
    }
    const QRect slider = rectOf(window.levelSlider());
    for (const auto& [control, caption] : captions) {
        const QRect text = rectOf(caption);
        if (text.bottom() < slider.top())
            EXPECT_GE(slider.top() - text.bottom(), 12) << static_cast<QLabel*>(caption)->text().toStdString();
    }
    const QRect messages = rectOf(window.messagesPanel());
    EXPECT_LE(window.height() - messages.bottom(), 40);
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return WindowTransitions::running(&window).isEmpty(); }));
    EXPECT_TRUE(window.grab().save(ParvoxTest::artifactPath("gallery.png")));
}
