#pragma once
// Text from elsewhere made safe to show or print.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QString>

namespace ParvoxKit {

// Bidirectional controls reorder what the reader sees (a name ending "gnp.exe" read as "exe.png").
PARVOXKITCORE_EXPORT bool isBidiControl(char16_t c);

// Bidirectional controls and other control characters, escapes included, become U+FFFD; line
// breaks and tabs stay.
PARVOXKITCORE_EXPORT QString displayText(const QString& text);

} // namespace ParvoxKit
