#pragma once
// How a failed run is told on standard error, and the exit status that goes with it.

#include <QString>
#include <exception>

namespace ParvoxCli {

// 2 for wrong usage (its line, then the hint toward the help of command unless the error names
// its own), 1 for any other failure. Rethrows what is not a std::exception.
int reportFailure(std::exception_ptr failure, const QString& command);

} // namespace ParvoxCli
