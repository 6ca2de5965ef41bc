#pragma once
// Whether a window client has a display to open, and a French exit with code 1 in place of Qt's
// abort (code 134, in English) when the one it names cannot be opened.

#include <QString>

namespace DisplayCheck {

// The environment names a platform or a display: QT_QPA_PLATFORM, WAYLAND_DISPLAY or DISPLAY.
bool named();

// "<program> : aucun écran trouvé (…)."
QString missingMessage(const QString& program);

// While it lives, a failure to open the display ends the process with missingMessage() on
// standard error and exit code 1.
class OpeningGuard {
public:
    explicit OpeningGuard(QString program);
    ~OpeningGuard();
    OpeningGuard(const OpeningGuard&) = delete;
    OpeningGuard& operator=(const OpeningGuard&) = delete;
};

} // namespace DisplayCheck
