/*
 * Turns a command line into an action, then the action into printed text and an exit code. parse()
 * adds the shared options and returns true only when the program should run; otherwise it leaves
 * help, version or usageError in action for answer() to act on. An empty result from answer()
 * tells the caller to go on.
 */
#include "ProgramLine.h"

namespace DesktopCommon {

namespace {
const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QString());
const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")}, QString());

// Returns the first complaint found, or nothing. Unknown options are looked for before missing
// values, and positional arguments only once parsing has succeeded.
std::optional<QString> refusal(QCommandLineParser& parser, const QStringList& arguments, const QString& program,
                               const QList<std::pair<QCommandLineOption, QString>>& valued)
{
    // parse() reports errors through its result, where process() would print Qt's text and end the
    // program. It takes the first entry as the program's name, so the list must not be empty.
    if (!parser.parse(arguments.isEmpty() ? QStringList{program} : arguments)) {
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
            const QString& name = unknown.first();
            // Qt gives the name without dashes, so they are put back by length: "x" becomes "-x"
            // and "colour" becomes "--colour".
            return QStringLiteral("option inconnue « %1%2 »").arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
        }
        // Qt's own words name the option whose value is missing; ours say it in French.
        for (const auto& [option, missing] : valued)
            if (arguments.contains(QStringLiteral("--") + option.names().first()))
                return missing;
        return QStringLiteral("ligne de commande illisible");
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return QStringLiteral("argument inattendu « %1 »").arg(extra.first());
    return std::nullopt;
}
} // namespace

bool ProgramLine::parse(QCommandLineParser& parser, const QStringList& arguments, const QString& program,
                        const QList<std::pair<QCommandLineOption, QString>>& valued)
{
    // Letters after a single dash are separate short options: -hv is read as -h and -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions({helpOption, versionOption});
    // Refusals come first, so --help beside an unknown option is still a usage error.
    if (const auto why = refusal(parser, arguments, program, valued)) {
        refuse(*why);
        return false;
    }
    // Tested before version, so -hv prints the help.
    if (parser.isSet(helpOption)) {
        action = Action::help;
        return false;
    }
    if (parser.isSet(versionOption)) {
        action = Action::version;
        return false;
    }
    return true;
}

void ProgramLine::refuse(const QString& why)
{
    action = Action::usageError;
    error = why;
}

QStringList arguments(int argc, char** argv)
{
    QStringList list;
    // argv arrives in the locale's encoding, not necessarily UTF-8.
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

std::optional<int> answer(const ProgramLine& line, const ProgramLine::Texts& texts)
{
    switch (line.action) {
    case ProgramLine::Action::help:
        printLine(stdout, texts.help);
        return 0;
    case ProgramLine::Action::version:
        printLine(stdout, texts.version);
        return 0;
    case ProgramLine::Action::usageError:
        printLine(stderr, texts.program + QStringLiteral(" : ") + line.error + QStringLiteral(". ") + texts.usage);
        return ProgramLine::exitUsage;
    case ProgramLine::Action::run:
        break;
    }
    return std::nullopt;
}

void printLine(FILE* stream, const QString& text)
{
    // Converted back to the locale's encoding, and flushed so that the line is out before the
    // process goes on or ends.
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

} // namespace DesktopCommon
