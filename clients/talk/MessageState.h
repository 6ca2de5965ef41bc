#pragma once
// How a message's state reads under its row: waiting in line, waiting for a bot that cannot take
// it, being transcribed, delivered, failed with its reason; and whether its turn can be retried.

#include "ParvoxKit/Core/ParvoxMessage.h"
#include "ParvoxKit/Widgets/MessageRow.h"

#include <optional>

namespace MessageState {

// Nothing for an agent's reply that went well.
std::optional<ParvoxKit::MessageRow::Caption> caption(const ParvoxKit::ParvoxMessage& message);

// A failed message of the user's: the server can run its turn again.
bool retryable(const ParvoxKit::ParvoxMessage& message);

// The text the row shows: a voice note not heard yet says it is one.
QString shownText(const ParvoxKit::ParvoxMessage& message);

QString retryTitle();

} // namespace MessageState
