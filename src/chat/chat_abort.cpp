#include "chat/chat_abort.h"

#include "core/ids.h"
#include "host/business_guard.h"
#include "host/chat_events.h"
#include "host/ui_check_state.h"

namespace quorvil::chat {
namespace {

// The chat turn record of the UI self-check's cancel prompt.
constexpr int kCancelTurn = 1;

// While a UI self-check runs: the page's stop of the check meeting's cancel turn is counted
// (the check wants exactly one); in the native import check every stop is unexpected.
void note_stop_for_ui_check(const AbortChatParams& params) {
  const auto cancel_turn = host::ChatObserverRegistry::process().get(kCancelTurn);
  host::update_ui_check_state([&](host::UiCheckState& state) {
    if (state.native_import) {
      ++state.native_import->unexpected_events;
      return;
    }
    if (state.session_id != params.session_id || !cancel_turn || params.run_id != cancel_turn->run_id) return;
    ++state.abort_commands;
    state.report.stop_command = true;
  });
}

}  // namespace

core::Task<core::Status> abort_chat(AbortChatParams params, host::ChatCancelState& state,
                                    host::AppHandle app) {
  if (auto refusal = host::guard_business_action()) co_return core::fail(std::move(*refusal));
  note_stop_for_ui_check(params);
  if (auto entry = state.take(params.session_id)) {
    if (entry->cancel.send()) {
      host::ChatObserverRegistry::process().observe_delivered_cancel(params.session_id, params.run_id);
    }
    co_return core::ok();
  }
  host::ChatEventPayload payload{.type = "error",
                                 .run_id = params.run_id.value_or(core::new_uuid()),
                                 .session_id = params.session_id,
                                 .state = std::nullopt,
                                 .token = std::nullopt,
                                 .full_content = std::nullopt,
                                 .error = "cancelled"};
  (void)host::emit_chat_event(app, payload);
  co_return core::ok();
}

}  // namespace quorvil::chat
