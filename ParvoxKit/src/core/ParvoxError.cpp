/*
 * Builds the error, keeping its message both as QString and as UTF-8.
 */
#include "ParvoxKit/Core/ParvoxError.h"

namespace ParvoxKit {

// The UTF-8 copy reads this->message because the parameter has been moved from.
ParvoxError::ParvoxError(QString message, int status)
    : message(std::move(message))
    , status(status)
    , m_utf8(this->message.toUtf8())
{
}

} // namespace ParvoxKit
