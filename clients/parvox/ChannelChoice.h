#pragma once
// A channel named on the command line, by its id or its name.

#include "ParvoxKit/Core/ParvoxChannel.h"

#include <QList>
#include <optional>

namespace ParvoxCli {

// The channel whose id is wanted, else the one whose name is wanted (letter case aside); none
// when nothing matches. Throws ParvoxError when several channels bear that name.
std::optional<ParvoxKit::ParvoxChannel> chooseChannel(const QList<ParvoxKit::ParvoxChannel>& channels,
                                                      const QString& wanted);

} // namespace ParvoxCli
