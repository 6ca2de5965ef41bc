/*
 * Builds the app's fonts from a text style or from a plain size. The style overloads scale the
 * application font, so its family and size carry through, while systemFont takes its size from the
 * caller.
 */
#include "ParvoxKit/Widgets/Typography.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace ParvoxKit::Typography {

qreal scale(TextStyle style)
{
    switch (style) {
    case TextStyle::title3: return 1.20;
    case TextStyle::headline: return 1.00;
    case TextStyle::body: return 1.00;
    case TextStyle::callout: return 0.95;
    case TextStyle::subheadline: return 0.90;
    case TextStyle::footnote: return 0.85;
    case TextStyle::caption: return 0.85;
    case TextStyle::caption2: return 0.80;
    }
    return 1.0;
}

QFont font(TextStyle style)
{
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    // QFont holds either a point or a pixel size, and pointSizeF() is -1 for a font set in pixels.
    // With footnote, 10 pt gives 8.5 pt, and 15 px gives 12.75, rounded to 13.
    QFont f = QGuiApplication::font();
    const qreal factor = scale(style);
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else // a font given in pixels
        f.setPixelSize(qMax(1, qRound(f.pixelSize() * factor)));
    f.setWeight(weight);
    return f;
}

QFont systemFont(qreal pointSize, QFont::Weight weight, bool monospaced)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    if (monospaced)
        f.setStyleHint(QFont::Monospace);
    // The value is applied as pixels, rounded and kept at 1 or more: 12.5 gives 13.
    f.setPixelSize(qMax(1, qRound(pointSize)));
    f.setWeight(weight);
    return f;
}

} // namespace ParvoxKit::Typography
