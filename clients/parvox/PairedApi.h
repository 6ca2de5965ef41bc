#pragma once
// The device API of the Mac this device is paired with, calling with this device's token.

#include "ParvoxKit/Core/ParvoxAPI.h"

namespace ParvoxCli {

// From the stored server and token. Throws ParvoxError when the device is not paired.
ParvoxKit::ParvoxAPI pairedApi();

} // namespace ParvoxCli
