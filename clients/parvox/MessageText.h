#pragma once
// A message as the message row shows it, for a terminal: author and time on one line, the text
// indented below, and the waiting notice for a user's message the agent has not received.

#include "ParvoxKit/Core/ParvoxMessage.h"

#include <QString>

namespace ParvoxCli {

// The channel's name for the agent's messages, "Moi" for the user's.
QString messageAuthor(const ParvoxKit::ParvoxMessage& message);

// HH:mm in local time; empty when created_at does not parse.
QString messageTime(const ParvoxKit::ParvoxMessage& message);

// Empty unless the message is the user's and waits for an unreachable agent.
QString waitingNotice(const ParvoxKit::ParvoxMessage& message);

QString messageText(const ParvoxKit::ParvoxMessage& message);

} // namespace ParvoxCli
