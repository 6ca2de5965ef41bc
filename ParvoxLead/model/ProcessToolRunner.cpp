#include "ProcessToolRunner.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <chrono>

namespace ParvoxLead {

namespace {

// The time left before the deadline in QCoro's terms: -1 waits for ever, so an expired deadline
// must give 0, not a negative value.
std::chrono::milliseconds remaining(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return std::chrono::milliseconds(-1);
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

QCoro::Task<std::optional<QByteArray>> ProcessToolRunner::run(QString program, QStringList arguments, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray output; // declared before the process so it outlives the process's last signal
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Drain the pipe as data comes so a large output never fills it and stalls the tool.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&output, &process] { output += process.readAllStandardOutput(); });

    // Waiting for the next state change rather than for started(): a program that cannot be
    // executed never emits started() and would otherwise hold the caller until the deadline.
    process.start(QIODevice::ReadOnly);
    if (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged, remaining(deadline));
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        co_return std::nullopt;

    if (process.state() != QProcess::NotRunning)
        co_await qCoro(process).waitForFinished(remaining(deadline));

    if (process.state() != QProcess::NotRunning) {
        // The real tool can wait for ever (serve does until HTTPS is enabled): stop it and reap it.
        process.kill();
        co_await qCoro(process).waitForFinished(std::chrono::seconds(5));
        co_return std::nullopt;
    }

    output += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    co_return output;
}

} // namespace ParvoxLead
