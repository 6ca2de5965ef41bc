#pragma once
// The text styles of the kit and the app, as sizes relative to the application font.
//
// Each style is the application font (QGuiApplication::font(), the desktop's chosen face and
// size) scaled by a factor, so the whole interface follows the user's font setting. Body is the
// application font itself:
//
//   style         factor   weight
//   title3        1.20     regular
//   headline      1.00     semibold
//   body          1.00     regular
//   callout       0.95     regular
//   subheadline   0.90     regular
//   footnote      0.85     regular
//   caption       0.85     regular
//   caption2      0.80     regular
//
// The ratios keep the hierarchy of the platform the design comes from while keeping captions
// legible with the wider faces and coarser hinting of Linux desktops.

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"

#include <QFont>

namespace ParvoxKit {

enum class TextStyle { title3, headline, body, callout, subheadline, footnote, caption, caption2 };

namespace Typography {

// The size factor of a style (see the table above).
PARVOXKITWIDGETS_EXPORT qreal scale(TextStyle style);
PARVOXKITWIDGETS_EXPORT QFont font(TextStyle style);
PARVOXKITWIDGETS_EXPORT QFont font(TextStyle style, QFont::Weight weight);
// A font of the system family at an absolute size in design points, which the views lay out as
// device-independent pixels like their frames (the 64-point symbol, the 30-point code).
PARVOXKITWIDGETS_EXPORT QFont systemFont(qreal pointSize, QFont::Weight weight = QFont::Normal,
                                         bool monospaced = false);

} // namespace Typography
} // namespace ParvoxKit
