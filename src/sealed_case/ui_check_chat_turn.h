// What the chat turn tells the UI self-check of each user message: in the chat check a message
// that carries one of the five fixed prompts, sent at the stage that expects it, opens that
// prompt's turn record (in flight until its last event), counts one fixed turn sent and, on the
// first, makes its meeting the check's. In the native import check the one message it waits for
// is its request, at the sending step of a first process; every other message is unexpected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sealed_case/chat_observers.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::sealed_case {

// Called right after the turn made its run id, with the account active then; nothing outside a
// UI self-check. The turn goes on whatever happens here.
void note_ui_check_chat_message(const host::ChatMessageSighting& message, std::optional<std::int64_t> active_account);

// The chat check's registry: the five fixed prompts are the texts it waits for, under the check
// root's attachment; every observer is offered the chat events.
void activate_ui_check_chat_turns(const UiCheckState& state);
// The native import check's: only its request, `request` with the five inputs of the check root
// attached, opens a turn (entry 0), and only that turn is offered the chat events.
void activate_native_import_chat_turn(const UiCheckState& state, std::string request);

}  // namespace quorvil::sealed_case
