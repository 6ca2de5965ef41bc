/*
 * Encodes the text as a QR matrix, then walks it two rows at a time, turning each vertical pair of
 * modules into one character. The quiet zone is not stored: the lookup answers light for it.
 */
#include "TerminalQR.h"

#include <qrencode.h>

#include <memory>

namespace ParvoxLead::TerminalQR {

QString render(const QString& text, bool ansi)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest symbol that fits. The matrix is the library's,
    // hence its own release function.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    constexpr int quiet = 2;
    const int width = code->width;
    const int size = width + 2 * quiet;
    auto dark = [&](int x, int y) {
        x -= quiet;
        y -= quiet;
        if (x < 0 || y < 0 || x >= width || y >= width)
            return false;
        // Only bit 0 is the colour; the other bits tell the module's role.
        return (code->data[y * width + x] & 1) != 0;
    };
    QString out;
    for (int y = 0; y < size; y += 2) {
        if (ansi)
            out += QStringLiteral("\x1b[30;47m");
        for (int x = 0; x < size; ++x) {
            const bool top = dark(x, y);
            // QR widths are odd, so the last line has no lower row: width 21 gives size 25, and y
            // = 24 pairs with light.
            const bool bottom = y + 1 < size && dark(x, y + 1);
            // Foreground draws the dark modules: upper half, lower half, both or neither.
            out += top && bottom ? QChar(0x2588) : top ? QChar(0x2580) : bottom ? QChar(0x2584) : QChar(u' ');
        }
        if (ansi)
            out += QStringLiteral("\x1b[0m");
        out += u'\n';
    }
    return out;
}

} // namespace ParvoxLead::TerminalQR
