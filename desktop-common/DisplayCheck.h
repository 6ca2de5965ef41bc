#pragma once
// Whether a window program has a display to open, and a French exit with code 1 in place of Qt's
// abort (code 134, in English) when the one it names cannot be opened.

#include <QApplication>
#include <QString>
#include <memory>

namespace DesktopCommon::DisplayCheck {

// "<program> : aucun écran trouvé (…)."
QString missingMessage(const QString& program);

// The window program's application. With no display named, nothing: `missing` is printed on
// standard error. A display that is named but does not open ends the process with `missing` and
// exit code 1.
std::unique_ptr<QApplication> openApplication(int& argc, char** argv, const QString& missing);

} // namespace DesktopCommon::DisplayCheck
