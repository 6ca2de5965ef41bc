#pragma once
// The bearer token of the control API: PARVOX_CONTROL_TOKEN from the configuration, else a random
// 256-bit value made once per app process and placed in env for the launched server.

#include "EnvConfig.h"

namespace ParvoxLead::ControlToken {

inline constexpr const char* key = "PARVOX_CONTROL_TOKEN";

// Makes sure env holds a non-empty token and returns it. Never print, log or show it.
QString ensure(Env& env);

} // namespace ParvoxLead::ControlToken
