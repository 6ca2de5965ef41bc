#pragma once
// The configuration shared with the embedded server: the env file overlaid with the PARVOX_
// variables of the process environment.

#include <QHash>
#include <QProcessEnvironment>
#include <QString>

namespace ParvoxLead {

using Env = QHash<QString, QString>;

namespace EnvConfig {

// The env file's line syntax (KEY=value, "export ", quotes, comments).
Env parse(const QString& text);

// PARVOX_ENV_FILE when set (even empty), else ~/.config/parvox-lead/parvox.env. Never fails.
QString envFilePath(const QProcessEnvironment& process);
Env loadEnvFile(const QProcessEnvironment& process);

// loadEnvFile, then the process's PARVOX_* variables on top.
Env build(const QProcessEnvironment& process);

// PARVOX_PORT as a decimal integer, 8787 when missing, empty, malformed or outside 1..65535.
int port(const Env& env);
// "http://127.0.0.1:" + port
QString baseURL(const Env& env);

} // namespace EnvConfig
} // namespace ParvoxLead
