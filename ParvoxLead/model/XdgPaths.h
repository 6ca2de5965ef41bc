#pragma once
// The app's own directories under the XDG base directories of a given environment.

#include <QProcessEnvironment>
#include <QString>

namespace ParvoxLead::XdgPaths {

// $XDG_STATE_HOME/parvox-lead, default ~/.local/state/parvox-lead (a relative value counts as unset).
QString stateDirectory(const QProcessEnvironment& environment);

// $XDG_CONFIG_HOME/parvox-lead, default ~/.config/parvox-lead (a relative value counts as unset).
QString configDirectory(const QProcessEnvironment& environment);

// $XDG_RUNTIME_DIR/parvox-lead, private to the user and gone at log-out; the state directory
// when XDG_RUNTIME_DIR is unset.
QString runtimeDirectory(const QProcessEnvironment& environment);

} // namespace ParvoxLead::XdgPaths
