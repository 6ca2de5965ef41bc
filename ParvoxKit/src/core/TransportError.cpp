/*
 * Stores a network error with its description and a UTF-8 copy made once.
 */
#include "ParvoxKit/Core/TransportError.h"

namespace ParvoxKit {

// The copy is made from this->description, since the parameter has been moved from.
TransportError::TransportError(QNetworkReply::NetworkError error, QString description)
    : error(error)
    , description(std::move(description))
    , m_utf8(this->description.toUtf8())
{
}

} // namespace ParvoxKit
