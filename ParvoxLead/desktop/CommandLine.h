#pragma once
// parvox-lead's command line: --help, --version, --headless, --json. Read without any Qt
// application object, so that it answers with no display and before anything is started.

#include <QString>
#include <QStringList>

namespace ParvoxLead {

struct CommandLine {
    enum class Action { run, help, version, usageError };

    // Exit codes the program documents.
    static constexpr int exitUsage = 2;
    static constexpr int exitNoDisplay = 1;
    static constexpr int exitAlreadyRunning = 3;

    Action action = Action::run;
    bool headless = false;
    bool json = false;
    QString error; // with usageError: what was wrong, in French

    // arguments as in argv, the program first.
    static CommandLine parse(const QStringList& arguments);

    static QString helpText();
    static QString usageLine();
    static QString versionText();
};

} // namespace ParvoxLead
