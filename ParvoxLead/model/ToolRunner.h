#pragma once
// Runs a command-line tool from an argument vector (never a shell) and delivers its standard
// output. The seam lets tests count and check the command lines; the real one is ProcessToolRunner.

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

} // namespace ParvoxLead
