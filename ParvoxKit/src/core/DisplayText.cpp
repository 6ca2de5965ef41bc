/*
 * Replaces control and bidirectional formatting characters with U+FFFD one for one, so the length
 * stays the same.
 */
#include "ParvoxKit/Core/DisplayText.h"

namespace ParvoxKit {

bool isBidiControl(char16_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

QString displayText(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // A carriage return is not exempt: "a\r\n" becomes "a", U+FFFD, "\n".
        if (u == u'\n' || u == u'\t')
            continue;
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || isBidiControl(u))
            c = QChar(0xfffd);
    }
    return out;
}

} // namespace ParvoxKit
