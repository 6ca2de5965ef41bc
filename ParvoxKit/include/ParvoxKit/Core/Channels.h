#pragma once
// The last known channel list and the selected channel, kept in the settings store the host
// gives, the same as its pairing settings (Pairing.h); every call reads the store afresh.

#include "ParvoxKit/Core/parvoxkitcore_export.h"
#include "ParvoxKit/Core/ParvoxChannel.h"

#include <QLatin1String>
#include <QList>
#include <optional>

class QSettings;

namespace ParvoxKit::Channels {

inline constexpr QLatin1String listKey{"channels"};   // JSON array of {"id","name"} as bytes
inline constexpr QLatin1String selectedKey{"channel"}; // id of the selected channel

// The stored list in stored order; empty when none is stored or it does not decode.
PARVOXKITCORE_EXPORT QList<ParvoxChannel> list(const QSettings& settings);

// Stores a non-empty list (an empty one is ignored) and reselects: the old selection if it
// survived, else the first channel.
PARVOXKITCORE_EXPORT void save(QSettings& settings, const QList<ParvoxChannel>& channels);

// The channel the stored id names, else the first of the list, else none.
PARVOXKITCORE_EXPORT std::optional<ParvoxChannel> current(const QSettings& settings);

// Selects a channel of the stored list and makes its name the agent name (an empty name leaves
// the agent name as it was); an id not in the list is ignored.
PARVOXKITCORE_EXPORT void select(QSettings& settings, const QString& id);

// The name of that channel, else the agent name.
PARVOXKITCORE_EXPORT QString name(const QSettings& settings, std::optional<QString> id);

// The channel step places after the given one (the first when the id is absent or unknown),
// wrapping around both ways; none for an empty list.
PARVOXKITCORE_EXPORT std::optional<ParvoxChannel> neighbor(const QSettings& settings, std::optional<QString> id,
                                                           int step);

} // namespace ParvoxKit::Channels
