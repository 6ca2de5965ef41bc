#pragma once
// A QR code drawn in a terminal with Unicode half blocks, two module rows per text line.

#include <QString>

namespace ParvoxLead::TerminalQR {

// The code of text's UTF-8 bytes at error correction M, with a quiet zone of 2 modules. ansi
// paints dark on light with colour codes, so it reads on dark and light terminals alike; without
// it dark modules are the filled parts. Empty when the text cannot be encoded.
QString render(const QString& text, bool ansi);

} // namespace ParvoxLead::TerminalQR
