// The UI self-check's answers at the product's seam: its process-wide state binds the agent
// server and guards its work, and its records count the chat, the undos, the meeting loads and
// the to-do runs the product reports.
#include "sealed_case/capture_guard.h"
#include "sealed_case/chat_observers.h"
#include "sealed_case/mounted_ui_isolation.h"
#include "sealed_case/self_check_mode.h"
#include "sealed_case/ui_check_chat_turn.h"
#include "sealed_case/ui_check_observations.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/product_seam.h"

namespace quorvil::selfcheck {

std::optional<host::AgentServerBinding> ProductSeam::agent_server_binding() {
  const std::optional<sealed_case::UiCheckState> state = sealed_case::ui_check_state();
  if (!state) return std::nullopt;
  // A UI self-check talks to its own agent server, on the port it holds for it; the mounted
  // check (no run record) keeps its messages inside its data root.
  host::AgentServerBinding binding{.port = state->sidecar_port};
  if (!sealed_case::ui_check_run_record()) {
    binding.isolated_root = state->data_root.string();
    binding.file_tools = state->mode == sealed_case::kChatCheckMode && state->stage > 3;
  }
  return binding;
}

std::optional<std::string_view> ProductSeam::refuse_isolated_agent_work(const std::filesystem::path& root) {
  return sealed_case::check_mounted_ui_isolation(root);
}

// The UI self-check captures its run: model work only on its own server.
bool ProductSeam::agent_work_confined() { return sealed_case::ui_check_run_record().has_value(); }

std::optional<std::string_view> ProductSeam::refuse_confined_agent_work(std::uint16_t port) {
  return sealed_case::capture_sidecar_guard(port);
}

void ProductSeam::release_agent_port() { sealed_case::release_ui_check_descriptor(); }

// The UI self-check's readback process only reopens what its first process stored.
bool ProductSeam::skip_agent_warmup() { return sealed_case::in_ui_check_readback(); }

std::optional<std::string> ProductSeam::refuse_agent_action() { return sealed_case::refuse_during_fresh_readback(); }

void ProductSeam::observe_chat_message(const host::ChatMessageSighting& message,
                                       std::optional<std::int64_t> active_account) {
  sealed_case::note_ui_check_chat_message(message, active_account);
}

void ProductSeam::observe_chat_event(const host::ChatEventPayload& payload) { sealed_case::observe_chat_event(payload); }

void ProductSeam::observe_chat_stop(std::string_view session_id, const std::optional<std::string>& run_id) {
  sealed_case::note_stop_for_ui_check(session_id, run_id);
}

void ProductSeam::observe_chat_cancel_delivered(std::string_view session_id, const std::optional<std::string>& run_id) {
  sealed_case::ChatObserverRegistry::process().observe_delivered_cancel(session_id, run_id);
}

void ProductSeam::observe_file_undo(std::string_view session_id) { sealed_case::note_undo_for_ui_check(session_id); }


void ProductSeam::observe_agent_run_started(std::string_view run_id, std::string_view session_id,
                                            std::weak_ptr<const void> lifetime) {
  sealed_case::note_run_for_ui_check(run_id, session_id, std::move(lifetime));
}

void ProductSeam::observe_agent_run_finished(std::string_view run_id, std::string_view session_id, bool all_done) {
  if (all_done) sealed_case::note_done_for_ui_check(run_id, session_id);
}


// While the process runs its UI self-check the login item is neither read nor changed.
bool ProductSeam::keep_login_item_untouched() { return sealed_case::self_check_mode_active(); }

}  // namespace quorvil::selfcheck
