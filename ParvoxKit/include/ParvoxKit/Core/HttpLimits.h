#pragma once
// The bounds every HTTP call of the kit keeps, however the server behaves: a deadline for the
// whole call (a server that sends one byte a second must not hold it for ever) and a ceiling on
// the size of an answer (audio included). Process-wide; tests shorten the deadlines.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QtGlobal>
#include <chrono>

namespace ParvoxKit {

struct PARVOXKITCORE_EXPORT HttpLimits {
    std::chrono::milliseconds deviceCall{30'000}; // a device API call, redirects included
    std::chrono::milliseconds relayCall{60'000};  // a push relay call
    qint64 maxAnswerBytes = 16 * 1024 * 1024;     // a larger answer fails as a transport failure

    static HttpLimits current();
    // Applies to calls started afterwards, from any thread.
    static void setCurrent(const HttpLimits& limits);

    friend bool operator==(const HttpLimits&, const HttpLimits&) = default;
};

} // namespace ParvoxKit
