#pragma once
// Text that came from elsewhere (the server, a pairing link, a sealed payload) made safe for a
// terminal: control characters are shown escaped instead of being carried out, so a name cannot
// change the title, clear the screen, write the clipboard or fake a line of output.

#include <QString>

namespace ParvoxCli {

// C0 controls, DEL and C1 controls as \n, \t, \r, \e or \xHH (\u{HHHH} above 0xFF is not
// needed: C1 ends at 0x9F). A backslash stays as it is.
QString shown(const QString& text);

} // namespace ParvoxCli
