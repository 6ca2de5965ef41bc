#pragma once
// parvox-gallery's command line, read before any Qt application object exists, so that --help,
// --version and a wrong option answer in French with no display.

#include <QString>
#include <QStringList>
#include <optional>

struct GalleryCommandLine {
    enum class Action { run, help, version, usageError };

    static constexpr int exitUsage = 2;
    static constexpr int exitNoDisplay = 1;

    Action action = Action::run;
    QString error; // with usageError: what was wrong, in French
    std::optional<QString> screenshot; // saves the window as PNG there, then exits
    bool single = false;               // one animated talk button alone

    // arguments as in argv, the program first.
    static GalleryCommandLine parse(const QStringList& arguments);

    static QString helpText();
    static QString usageLine();
    static QString versionText();
};
