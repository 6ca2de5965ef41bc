#pragma once
// The bearer token of the control API: PARVOX_CONTROL_TOKEN from the configuration, else a random
// 256-bit value kept in a file of mode 0600 and shared by every instance of the same user (the
// tray app, the headless app, the user service), so each of them can control a server another
// one launched.

#include "EnvConfig.h"

#include <QProcessEnvironment>

namespace ParvoxLead::ControlToken {

inline constexpr const char* key = "PARVOX_CONTROL_TOKEN";

// $XDG_RUNTIME_DIR/parvox-lead/control-token; under the state directory
// ($XDG_STATE_HOME/parvox-lead, default ~/.local/state/parvox-lead) when XDG_RUNTIME_DIR is unset.
QString filePath(const QProcessEnvironment& process);

// The token in the file, made once when there is none. Empty when no file can be kept.
QString readOrCreate(const QString& path);

// Makes sure env holds a non-empty token and returns it: the configuration's, else the file's,
// else (no file can be kept) one for this process alone. Never print, log or show it.
QString ensure(Env& env, const QProcessEnvironment& process);

} // namespace ParvoxLead::ControlToken
