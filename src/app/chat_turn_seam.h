// The account switch's view of the chat turns in flight, and its busy check as the
// vocabulary memory's account guard sees it: the chat's registry of running turns
// (host::ChatCancelState) answers whether any turn runs, so a turn keeps the account busy.
#pragma once

#include <memory>

#include "account_switch/switch_seams.h"
#include "host/chat_cancel_state.h"
#include "host/app_handle.h"
#include "host/managed_state.h"
#include "memory/memory_command_errors.h"

namespace quorvil::app {

// The running turns of `turns` as the busy check asks them; it looks and changes nothing.
std::shared_ptr<account_switch::ChatTurnRegistry> chat_turns_of(std::shared_ptr<host::ChatCancelState> turns);

// Registers chat_turns_of(the registered ChatCancelState) as the ChatTurnRegistry; without a
// ChatCancelState no turn can run and nothing is registered.
void register_chat_turn_seam(host::StateRegistry& states);

// Registers the account switch's busy check as the vocabulary memory's busy probe.
void register_account_busy_probe(host::AppHandle app);

}  // namespace quorvil::app
