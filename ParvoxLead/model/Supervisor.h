#pragma once
// What launching the embedded server needs: where node and the server are, the environment the
// server gets, and its append-only log file.

#include "EnvConfig.h"
#include "ServerLauncher.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace ParvoxLead {

class Supervisor {
public:
    static constexpr qint64 logRotateBytes = 10 * 1024 * 1024;
    static constexpr int healthProbes = 20;
    static constexpr int probePauseMs = 250;

    // node and server/ in the resources directory, running server/dist/main.mjs when the build
    // made it, else server/src/main.ts (program, arguments and working directory filled in);
    // nullopt when there is no directory or node is not an executable file.
    static std::optional<ServerLaunch> launchFor(const QString& resourcesDirectory);

    // The inherited environment without the PARVOX_ keys env does not hold, overlaid with env,
    // then the fixed PATH, PARVOX_PARENT_PID and,
    // when still missing or empty, PARVOX_PUSH_URL from Info.json's "ParvoxPushURL"; and, unless
    // one is set, NODE_COMPILE_CACHE in the app's cache directory.
    static QProcessEnvironment serverEnvironment(const QProcessEnvironment& inherited, const Env& env,
                                                 qint64 parentPid, const QJsonObject& info);

    // Creates the NODE_COMPILE_CACHE directory of environment, private (it holds compiled code
    // that node runs), when it is the app's own.
    static void prepareCompileCache(const QProcessEnvironment& environment);
    static QString compileCacheDirectory(const QProcessEnvironment& environment);

    // $XDG_STATE_HOME/parvox-lead/server.log (default ~/.local/state) of the given environment.
    static QString logFilePath(const QProcessEnvironment& environment);

    // Beside the log: the one French line the server leaves there when it cannot start (its
    // store unreadable, its data directory unusable), until a start goes through.
    static QString failureFilePath(const QProcessEnvironment& environment);
    static constexpr const char* failureFileKey = "PARVOX_FAILURE_FILE";

    // That line, made safe to show; nullopt when there is none.
    static std::optional<QString> readFailure(const QString& path);

    // Creates the directory and the file (mode 0600) as needed, moves a file over 10 MiB to
    // server.log.1 first, and tells whether the file can be opened for appending.
    static bool prepareLog(const QString& path);
};

} // namespace ParvoxLead
