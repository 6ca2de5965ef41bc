#pragma once
// parvox-gallery's command line, read before any Qt application object exists, so that --help,
// --version and a wrong option answer in French with no display.

#include "ProgramLine.h"

#include <QString>
#include <QStringList>
#include <optional>

struct GalleryCommandLine : DesktopCommon::ProgramLine {
    std::optional<QString> screenshot; // saves the window as PNG there, then exits
    bool single = false;               // one animated talk button alone

    // arguments as in argv, the program first.
    static GalleryCommandLine parse(const QStringList& arguments);

    static Texts texts();
};
