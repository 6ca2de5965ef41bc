#pragma once
// Whether the window app has a display to open, and a clear French exit instead of Qt's abort
// when the one it names cannot be opened.

#include <QProcessEnvironment>
#include <QString>

namespace ParvoxLead::Display {

// The environment names a platform or a display: QT_QPA_PLATFORM, WAYLAND_DISPLAY or DISPLAY.
bool named(const QProcessEnvironment& environment);

QString missingMessage();

// While it lives, a failure to open the display ends the process with missingMessage() on
// standard error and exit code 1.
class OpeningGuard {
public:
    OpeningGuard();
    ~OpeningGuard();
    OpeningGuard(const OpeningGuard&) = delete;
    OpeningGuard& operator=(const OpeningGuard&) = delete;
};

} // namespace ParvoxLead::Display
