#pragma once
// What every program's command line holds besides its own options, read before any Qt
// application object exists: --help, --version, or what was wrong, in French.

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <utility>

namespace DesktopCommon {

struct ProgramLine {
    enum class Action { run, help, version, usageError };

    // Exit codes the programs document alike.
    static constexpr int exitUsage = 2;
    static constexpr int exitNoDisplay = 1;

    // What the program answers before it starts.
    struct Texts {
        QString program;
        QString usage;
        QString help;
        QString version;
    };

    Action action = Action::run;
    QString error; // with usageError: what was wrong, in French

    // Parses `arguments` (the program first; an empty list stands for `program` alone) with
    // `parser`, which holds the program's own options; -h/--help and -v/--version are added
    // here. A refusal is set in French: an unknown option, an option of `valued` given no value
    // (its own text), an unexpected argument. True when the program runs: its own options are
    // then to be read from `parser`.
    bool parse(QCommandLineParser& parser, const QStringList& arguments, const QString& program,
               const QList<std::pair<QCommandLineOption, QString>>& valued = {});
    void refuse(const QString& why);
};

// argv as a list, the program first.
QStringList arguments(int argc, char** argv);

// Help or version on standard output (exit code 0), a refusal with the usage line on standard
// error (exitUsage); nothing when the program is to run.
std::optional<int> answer(const ProgramLine& line, const ProgramLine::Texts& texts);

void printLine(FILE* stream, const QString& text);

} // namespace DesktopCommon
