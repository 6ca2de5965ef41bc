#pragma once
// parvox-talk's command line, read before any Qt application object exists, so that --help,
// --version and a wrong option answer in French with no display.

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

struct TalkCommandLine {
    enum class Action { run, help, version, usageError };

    static constexpr int exitUsage = 2;
    static constexpr int exitNoDisplay = 1;

    Action action = Action::run;
    QString error; // with usageError: what was wrong, in French
    bool light = false;
    bool dark = false;
    bool settleService = false;
    std::optional<QSize> size;
    std::optional<QString> push; // a sealed payload to show as a notification

    // arguments as in argv, the program first.
    static TalkCommandLine parse(const QStringList& arguments);

    static QString helpText();
    static QString usageLine();
    static QString versionText();
};
