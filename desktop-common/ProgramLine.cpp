#include "ProgramLine.h"

namespace FrenchOptions {

std::optional<QString> parse(QCommandLineParser& parser, const QStringList& arguments, const QString& program,
                             const QList<std::pair<QCommandLineOption, QString>>& valued)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    if (!parser.parse(arguments.isEmpty() ? QStringList{program} : arguments)) {
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
            const QString& name = unknown.first();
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

} // namespace FrenchOptions
