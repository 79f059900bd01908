/*
 * Ties the UI self-check's state to the chat observer registry: activation loads the check into
 * the registry, and each message seen afterwards is matched there and its progress written back to
 * the state.
 */
#include "host/ui_check_chat_turn.h"


namespace quorvil::host {
namespace {

constexpr int kReadTurn = 3;

}  // namespace

void note_ui_check_chat_message(const ChatMessageSighting& message, std::optional<std::int64_t> active_account) {
  auto& registry = ChatObserverRegistry::process();
  inspect_ui_check_state([&](const UiCheckState& state) {
    if (!state.native_import) registry.follow_check_stage(static_cast<int>(state.stage), state.recorded_account);
  });
  // The registry follows the current stage first, so the message is matched against that stage.
  // Without a step the state stays untouched.
  const std::optional<int> step = registry.observe_chat_message(message, active_account);
  if (!step) return;
  const bool single_attachment = *step == kReadTurn && registry.check().budget_attachment;
  update_ui_check_state([&](UiCheckState& state) {
    if (state.native_import) return;
    ++state.fixed_turns_sent;
    // Only the first counted message that finds no session id sets it; steps count from 0, so
    // kReadTurn is the fourth.
    if (!state.session_id) state.session_id = message.meeting_id;
    if (*step == 0) state.report.chat_command = true;
    if (single_attachment) state.report.attachment_handled = true;
  });
}

void activate_ui_check_chat_turns(const UiCheckState& state) {
  auto& registry = ChatObserverRegistry::process();
  registry.reset();
  ChatCheckState check;
  check.check_root = state.data_root;
  check.expected_messages.assign(state.fixed_prompts.begin(), state.fixed_prompts.end());
  check.probe_phase = static_cast<int>(state.stage);
  check.account = state.recorded_account;
  registry.set_check(std::move(check));
  registry.activate(ChatObserverRegistry::Dispatch::AllObservers);
}

}  // namespace quorvil::host
