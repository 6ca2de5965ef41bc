#pragma once
// The device's mute as the server last told it, kept in the app's settings so that a relayed
// notification shown by another process (parvox-talk --push) stays quiet while muted.

#include <QDateTime>
#include <optional>

namespace MuteSetting {

void save(bool muted, std::optional<QDateTime> until);
// Muted now: with no end, or one still ahead.
bool active(QDateTime now = QDateTime::currentDateTimeUtc());

} // namespace MuteSetting
