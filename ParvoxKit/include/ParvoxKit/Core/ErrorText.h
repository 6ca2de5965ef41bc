#pragma once
// The French text a user reads for a failure of the kit's calls, the same wherever it is shown:
// a ParvoxError's message (the server's own words, or "Mac injoignable…"), a DecodingError's
// description, the push relay out of reach; anything else is an unexpected error.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QString>
#include <exception>

namespace ParvoxKit {

PARVOXKITCORE_EXPORT QString errorText(std::exception_ptr error);

} // namespace ParvoxKit
