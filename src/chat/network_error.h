// Whether a failed agent exchange failed for a network reason, so that the chat turn tries
// again, told from the error's text.
#pragma once

#include <string_view>

namespace quorvil::chat {

enum class ExchangeOutcomeKind {
  EventStreamError,  // the turn's stream: never a network failure
  AgentError,        // any other error of the agent client, by its text form
  ReplyWithError,    // a reply that ended with an error, by its error text
  Reply,             // a reply that ended normally
};

bool is_network_error(ExchangeOutcomeKind kind, std::string_view text);

}  // namespace quorvil::chat
