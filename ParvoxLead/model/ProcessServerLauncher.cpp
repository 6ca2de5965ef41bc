/*
 * Launches the server as a child process and reports either the running process or the system's
 * error text. The process belongs to the given parent, which may be destroyed while the coroutine
 * waits for the start, so the code checks a guarded pointer before it touches the process again.
 */
#include "ProcessServerLauncher.h"

#include "SupervisorReadyPipe.h"

#include <QCoro/QCoroProcess>
#include <QPointer>
#include <QProcess>
#include <csignal>
#include <sys/prctl.h>

namespace ParvoxLead {

QCoro::Task<ServerLauncher::Started> ProcessServerLauncher::start(ServerLaunch launch, QObject* parent)
{
    auto* process = new QProcess(parent);
    process->setProgram(launch.program);
    process->setArguments(launch.arguments);
    process->setWorkingDirectory(launch.workingDirectory);
    process->setProcessEnvironment(launch.environment);
    if (launch.logFile.isEmpty()) {
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        process->setStandardOutputFile(launch.logFile, QIODevice::Append);
        process->setStandardErrorFile(launch.logFile, QIODevice::Append);
    }
    // Linux signals the server if the app dies, even by SIGKILL.
    const int kept = launch.keptDescriptor;
    // Runs in the child between fork and exec, so it must stay limited to async-signal-safe calls.
    process->setChildProcessModifier([kept] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        SupervisorReadyPipe::keepInChild(kept);
    });

    QPointer<QProcess> guard(process);
    const bool started = co_await qCoro(process).start();
    if (!guard)
        co_return Started{}; // its parent went first
    if (!started) {
        // Copied before the process is scheduled for deletion, as the caller gets only the text.
        const QString failure = process->errorString();
        process->deleteLater();
        co_return Started{nullptr, failure};
    }
    co_return Started{process, {}};
}

} // namespace ParvoxLead
