#pragma once
// Writes the client's results to standard output and its errors to standard error, as UTF-8.

#include <QJsonValue>
#include <QString>

namespace ParvoxCli::Console {

void out(const QString& text);          // a newline is added
// One compact JSON value on one line; DEL and C1 controls, which JSON leaves raw, escaped too.
void outJson(const QJsonValue& value);
void err(const QString& text);          // a newline is added

// One result: its JSON value on one line with --json, else its text.
void result(bool asJson, const QJsonValue& json, const QString& text);

// Reads standard input to its end (for a secret that must not stand on the command line).
QString readStandardInput();

} // namespace ParvoxCli::Console
