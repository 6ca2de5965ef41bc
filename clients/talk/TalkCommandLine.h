#pragma once
// parvox-talk's command line, read before any Qt application object exists, so that --help,
// --version and a wrong option answer in French with no display.

#include "ProgramLine.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

struct TalkCommandLine : DesktopCommon::ProgramLine {
    bool light = false;
    bool dark = false;
    bool settleService = false;
    std::optional<QSize> size;
    std::optional<QString> push; // a sealed payload to show as a notification

    // arguments as in argv, the program first.
    static TalkCommandLine parse(const QStringList& arguments);

    static Texts texts();
};
