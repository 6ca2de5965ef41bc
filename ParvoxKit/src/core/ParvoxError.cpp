#include "ParvoxKit/ParvoxError.h"

namespace ParvoxKit {

ParvoxError::ParvoxError(QString message)
    : message(std::move(message))
    , m_utf8(this->message.toUtf8())
{
}

} // namespace ParvoxKit
