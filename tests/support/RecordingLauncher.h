#pragma once
// The real server launcher, seen from a test: every launch it was asked for, the processes it
// started, and a failure to give in place of starting.

#include "model/ProcessServerLauncher.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <optional>

namespace ParvoxTest {

class RecordingLauncher : public ParvoxLead::ServerLauncher {
public:
    std::optional<QString> failure; // set: every start fails with this description
    QList<ParvoxLead::ServerLaunch> launches;
    QList<QPointer<QProcess>> processes;

    QCoro::Task<Started> start(ParvoxLead::ServerLaunch launch, QObject* parent) override
    {
        launches.append(launch);
        if (failure)
            co_return Started{nullptr, *failure};
        Started started = co_await m_real.start(std::move(launch), parent);
        if (started.process)
            processes.append(started.process);
        co_return started;
    }

    // The process of the last launch that started, while it exists.
    QProcess* last() const { return processes.isEmpty() ? nullptr : processes.last().data(); }

private:
    ParvoxLead::ProcessServerLauncher m_real;
};

} // namespace ParvoxTest
