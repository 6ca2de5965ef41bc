/*
 * Forces a light or dark look on the whole application by installing the Fusion style and a
 * palette built from a few base colours.
 */
#include "Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace Appearance {

void apply(QApplication& app, Scheme scheme)
{
    // Leaves the current style and palette alone; it does not undo an earlier light or dark call.
    if (scheme == Scheme::system)
        return;
    // Fusion draws from the palette alone, so both schemes look the same on every desktop.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const bool dark = scheme == Scheme::dark;
    const QColor window = dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
    const QColor text = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const QColor base = dark ? QColor(28, 28, 30) : QColor(242, 242, 247);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, base);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(142, 142, 147) : QColor(115, 115, 120));
    palette.setColor(QPalette::Highlight, dark ? QColor(255, 255, 255) : QColor(0, 0, 0));
    // Selected text swaps the two main colours: black on white in the dark scheme, white on black
    // in the light one.
    palette.setColor(QPalette::HighlightedText, window);
    // Setting a role without a group covers every group, Disabled included, so these two overrides
    // must come after the general ButtonText and Text colours.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dark ? QColor(99, 99, 102) : QColor(174, 174, 178));
    palette.setColor(QPalette::Disabled, QPalette::Text, dark ? QColor(99, 99, 102) : QColor(174, 174, 178));
    app.setPalette(palette);
}

} // namespace Appearance
