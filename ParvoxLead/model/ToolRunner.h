#pragma once
// Runs a command-line tool from an argument vector (never a shell) and delivers its standard
// output. The seam lets tests count and check the command lines.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace ParvoxLead {

class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    // The whole standard output when the tool exits with status 0; nullopt when it cannot start,
    // exits otherwise, or runs past timeoutMs (it is then killed; a negative value sets no limit).
    // Exactly one result per call.
    virtual QCoro::Task<std::optional<QByteArray>> run(QString program, QStringList arguments, int timeoutMs) = 0;
};

// The real runner on QProcess: standard error to the null device, standard input and environment
// inherited, output read as it comes so a large one cannot fill the pipe.
class ProcessToolRunner : public ToolRunner {
public:
    QCoro::Task<std::optional<QByteArray>> run(QString program, QStringList arguments, int timeoutMs) override;
};

} // namespace ParvoxLead
