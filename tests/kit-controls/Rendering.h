#pragma once
// Draws a widget on the window colour into an image and saves it where a person can look at it.

#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace KitControlsTest {

inline QImage render(QWidget& widget, QSize size = {})
{
    if (size.isValid())
        widget.resize(size);
    else
        widget.resize(widget.sizeHint());
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline void save(const QImage& image, const QString& name)
{
    const QString path = ParvoxTest::artifactPath(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

// Share of pixels that differ from the background.
inline double inkCoverage(const QImage& image, QColor background)
{
    qint64 differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                ++differing;
    return double(differing) / (qint64(image.width()) * image.height());
}

} // namespace KitControlsTest
