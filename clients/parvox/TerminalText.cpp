/*
 * Copies text one UTF-16 unit at a time, replacing those a terminal might act on with visible
 * escapes.
 */
#include "TerminalText.h"

#include "ParvoxKit/Core/DisplayText.h"

namespace ParvoxCli {

QString shown(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Bidirectional controls would reorder what the reader sees: shown as their code.
        if (ParvoxKit::isBidiControl(u)) {
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
            continue;
        }
        // Tab (0x09), DEL (0x7f) and 0x9b fail this test and are escaped below; 0xa0 and above
        // pass.
        if (u >= 0x20 && u != 0x7f && (u < 0x80 || u > 0x9f)) {
            out += c;
            continue;
        }
        switch (u) {
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case 0x1b: out += QLatin1String("\\e"); break;
        // Two hex digits are enough here: the unit 0x07 becomes \x07 and 0x9b becomes \x9b.
        default: out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0')); break;
        }
    }
    return out;
}

} // namespace ParvoxCli
