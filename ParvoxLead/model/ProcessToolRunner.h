#pragma once
// The real tool runner, on QProcess: standard error to the null device, standard input and
// environment inherited, output read as it comes so a large one cannot fill the pipe.

#include "ToolRunner.h"

namespace ParvoxLead {

class ProcessToolRunner : public ToolRunner {
public:
    QCoro::Task<std::optional<QByteArray>> run(QString program, QStringList arguments, int timeoutMs) override;
};

} // namespace ParvoxLead
