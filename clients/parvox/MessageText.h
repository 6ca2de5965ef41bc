#pragma once
// A message as the message row shows it, for a terminal: author and time on one line (a voice
// note says so), the text indented below, then the state the message is in.

#include "ParvoxKit/Core/ParvoxMessage.h"

#include <QString>

namespace ParvoxCli {

// The channel's name for the agent's messages, "Moi" for the user's.
QString messageAuthor(const ParvoxKit::ParvoxMessage& message);

// HH:mm in local time; empty when created_at does not parse.
QString messageTime(const ParvoxKit::ParvoxMessage& message);

// The line under the text: waiting for an unreachable bot (named by the message), queued,
// being transcribed, delivered or failed with its reason; empty for any other state.
QString stateLine(const ParvoxKit::ParvoxMessage& message);

QString messageText(const ParvoxKit::ParvoxMessage& message);

} // namespace ParvoxCli
