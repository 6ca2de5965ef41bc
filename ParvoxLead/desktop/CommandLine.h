#pragma once
// parvox-lead's command line: --help, --version, --headless, --json. Read without any Qt
// application object, so that it answers with no display and before anything is started.

#include "ProgramLine.h"

#include <QString>
#include <QStringList>

namespace ParvoxLead {

struct CommandLine : DesktopCommon::ProgramLine {
    // Besides exitUsage and exitNoDisplay.
    static constexpr int exitAlreadyRunning = 3;

    bool headless = false;
    bool json = false;

    // arguments as in argv, the program first.
    static CommandLine parse(const QStringList& arguments);

    static Texts texts();
};

} // namespace ParvoxLead
