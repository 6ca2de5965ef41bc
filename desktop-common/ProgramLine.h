#pragma once
// The window clients' options read before Qt starts, with Qt's parser but French refusals.

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace FrenchOptions {

// Parses `arguments` (the program's name first; an empty list stands for `program` alone). A
// refusal comes back in French: an unknown option, an option of `valued` given no value (its own
// text), an unexpected argument. Nothing means the options are read.
std::optional<QString> parse(QCommandLineParser& parser, const QStringList& arguments, const QString& program,
                             const QList<std::pair<QCommandLineOption, QString>>& valued);

} // namespace FrenchOptions
