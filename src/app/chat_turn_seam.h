// The account switch's view of the chat turns in flight: the chat's registry of running turns
// (host::ChatCancelState) answers whether any turn runs, so a turn keeps the account busy.
#pragma once

#include <memory>

#include "account_switch/switch_seams.h"
#include "host/chat_cancel_state.h"
#include "host/managed_state.h"

namespace quorvil::app {

// The running turns of `turns` as the busy check asks them; it looks and changes nothing.
std::shared_ptr<account_switch::ChatTurnRegistry> chat_turns_of(std::shared_ptr<host::ChatCancelState> turns);

// Registers chat_turns_of(the registered ChatCancelState) as the ChatTurnRegistry; without a
// ChatCancelState no turn can run and nothing is registered.
void register_chat_turn_seam(host::StateRegistry& states);

}  // namespace quorvil::app
