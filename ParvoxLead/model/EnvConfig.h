#pragma once
// The configuration shared with the embedded server: the env file overlaid with the PARVOX_
// variables of the process environment.

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace ParvoxLead {

using Env = QHash<QString, QString>;

namespace EnvConfig {

// The env file's line syntax (KEY=value, "export ", quotes, comments).
Env parse(const QString& text);

// PARVOX_ENV_FILE when set (even empty), else parvox.env in the app's XDG configuration
// directory ($XDG_CONFIG_HOME/parvox-lead, then ~/.config/parvox-lead). Never fails.
QString envFilePath(const QProcessEnvironment& process);
Env loadEnvFile(const QProcessEnvironment& process);

// loadEnvFile, then the process's PARVOX_* variables on top.
Env build(const QProcessEnvironment& process);

// PARVOX_PORT as a decimal integer, 8787 when missing, empty, malformed or outside 1..65535.
int port(const Env& env);
// "http://127.0.0.1:" + port
QString baseURL(const Env& env);

// What the configuration holds that cannot be used as written, one French line each, naming
// the key: a PARVOX_PORT that is no port (8787 is used), a PARVOX_PUBLIC_URL that is no web
// address (it is not used).
QStringList problems(const Env& env);
// Removes the values problems() says are not used.
void dropUnusable(Env& env);
// Why the server could not listen on 127.0.0.1:port, when it is a matter of rights (a port
// below the unprivileged range); nullopt otherwise, a port in use included.
std::optional<QString> unusablePort(int port);

} // namespace EnvConfig
} // namespace ParvoxLead
