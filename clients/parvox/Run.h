#pragma once
// Runs one command line of the client and reports it: results on standard output, French
// errors on standard error.

#include <QCoro/QCoroTask>
#include <QStringList>

namespace ParvoxCli {

// The process exit status: 0 done, 1 failed, 2 wrong usage.
QCoro::Task<int> run(QStringList arguments);

} // namespace ParvoxCli
