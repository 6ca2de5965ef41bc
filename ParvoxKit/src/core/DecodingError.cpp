/*
 * Makes an error's UTF-8 bytes from the stored description, the parameter being already moved
 * from.
 */
#include "ParvoxKit/Core/DecodingError.h"

namespace ParvoxKit {

DecodingError::DecodingError(QString description)
    : description(std::move(description))
    , m_utf8(this->description.toUtf8())
{
}

} // namespace ParvoxKit
