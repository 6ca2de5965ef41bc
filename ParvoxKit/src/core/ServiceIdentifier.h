#pragma once
// The kit's one reverse-DNS name: the secret store's service and the system log's subsystem.

#include <QLatin1String>

namespace ParvoxKit {

// Fixed for the life of an installation: secrets stored under one name are not found under another.
inline constexpr QLatin1String serviceIdentifier{"org.parvox.kit"};

} // namespace ParvoxKit
