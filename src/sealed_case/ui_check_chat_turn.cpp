/*
 * Passes sighted chat messages to the process's observer registry and writes the outcome into the
 * check state. A sighting goes through three steps: the registry is told the state's current
 * stage, it judges the message, and a taken message updates the meeting, the turn count and the
 * report. A native import case branches off to its own path. The two activate functions prepare
 * the registry for one kind of case or the other.
 */
#include "sealed_case/ui_check_chat_turn.h"

#include <chrono>

namespace quorvil::sealed_case {
namespace {

constexpr int kReadTurn = 3;

// The native import case's request: taken in a first process while no fixed turn was sent; it
// makes its meeting the check's and starts the model turn's deadline.
void note_native_import_message(const host::ChatMessageSighting& message, std::optional<std::int64_t> active_account) {
  auto& registry = ChatObserverRegistry::process();
  inspect_ui_check_state([&](const UiCheckState& state) {
    std::optional<int> stage;
    // The stage is passed on only before the first turn; once the count is 1 the registry is given
    // none.
    if (state.native_import && !state.fresh_readback && state.fixed_turns_sent == 0) {
      stage = static_cast<int>(state.native_import->step);
    }
    registry.follow_import_case(stage, state.recorded_account);
  });
  const bool request = registry.observe_chat_message(message, active_account).has_value();
  update_ui_check_state([&](UiCheckState& state) {
    // The state may have changed since it was inspected, so the import record is looked for again
    // before it is used.
    if (!state.native_import) return;
    NativeImportRecord& record = *state.native_import;
    if (!request) {
      // On this path a message the registry does not take counts as unexpected, while the fixed
      // turns ignore it.
      ++record.unexpected_events;
      return;
    }
    state.session_id = message.meeting_id;
    state.fixed_turns_sent = 1;
    record.send_command = true;
    // The request was taken only with exactly the five inputs attached.
    record.sent_attachments_match = true;
    record.model_turn_at = std::chrono::steady_clock::now();
  });
}

}  // namespace

void note_ui_check_chat_message(const host::ChatMessageSighting& message, std::optional<std::int64_t> active_account) {
  auto& registry = ChatObserverRegistry::process();
  bool native_import = false;
  inspect_ui_check_state([&](const UiCheckState& state) {
    native_import = state.native_import.has_value();
    if (!native_import) registry.follow_check_stage(static_cast<int>(state.stage), state.recorded_account);
  });
  if (native_import) return note_native_import_message(message, active_account);
  const std::optional<int> step = registry.observe_chat_message(message, active_account);
  if (!step) return;
  const bool single_attachment = *step == kReadTurn && registry.check().budget_attachment;
  update_ui_check_state([&](UiCheckState& state) {
    if (state.native_import) return;
    ++state.fixed_turns_sent;
    // The first taken message sets the meeting if none is set; later ones leave it alone.
    if (!state.session_id) state.session_id = message.meeting_id;
    if (*step == 0) state.report.chat_command = true;
    if (single_attachment) state.report.attachment_handled = true;
  });
}

void activate_ui_check_chat_turns(const UiCheckState& state) {
  auto& registry = ChatObserverRegistry::process();
  // The registry is reset before the new check is set, and activated only once that check is in
  // place.
  registry.reset();
  ChatCheckState check;
  check.check_root = state.data_root;
  check.expected_messages.assign(state.fixed_prompts.begin(), state.fixed_prompts.end());
  check.probe_phase = static_cast<int>(state.stage);
  check.account = state.recorded_account;
  registry.set_check(std::move(check));
  registry.activate(ChatObserverRegistry::Dispatch::AllObservers);
}

void activate_native_import_chat_turn(const UiCheckState& state, std::string request) {
  auto& registry = ChatObserverRegistry::process();
  registry.reset();
  ChatCheckState check;
  check.check_root = state.data_root;
  check.account = state.recorded_account;
  // Indices 0 to 4 stand for the five inputs the request has to carry.
  check.import_case = ChatCheckState::ImportCase{.opening_message = std::move(request), .fixture_indices = {0, 1, 2, 3, 4}};
  registry.set_check(std::move(check));
  registry.activate(ChatObserverRegistry::Dispatch::FirstEntryOnly);
}

}  // namespace quorvil::sealed_case
