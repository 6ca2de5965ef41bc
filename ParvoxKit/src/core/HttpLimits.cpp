/*
 * Keeps one process-wide set of limits behind a mutex; readers get a copy, taken whole even during
 * a concurrent setCurrent().
 */
#include "ParvoxKit/Core/HttpLimits.h"

#include <mutex>

namespace ParvoxKit {

namespace {
std::mutex limitsMutex;
HttpLimits limits;
} // namespace

HttpLimits HttpLimits::current()
{
    std::lock_guard lock(limitsMutex);
    return limits;
}

void HttpLimits::setCurrent(const HttpLimits& value)
{
    std::lock_guard lock(limitsMutex);
    limits = value;
}

} // namespace ParvoxKit
