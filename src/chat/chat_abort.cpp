/*
 * Stops a running turn by taking its cancel entry out of the shared registry and signalling
 * through it, or reports the cancellation itself when there is no entry. The guard runs before the
 * observer and the registry are reached, so a refusal touches neither.
 */
#include "chat/chat_abort.h"

#include "core/ids.h"
#include "host/business_guard.h"
#include "host/chat_events.h"
#include "host/check_seam.h"

namespace quorvil::chat {

core::Task<core::Status> abort_chat(AbortChatParams params, host::ChatCancelState& state,
                                    host::AppHandle app) {
  if (auto refusal = host::guard_business_action()) co_return core::fail(std::move(*refusal));
  // What watches the chat sees the page's stop, and then whether it reached a running turn.
  host::check_seam().observe_chat_stop(params.session_id, params.run_id);
  // Taking also removes the entry, so a second stop finds none, unless a new turn was registered,
  // and goes on to the event below.
  if (auto entry = state.take(params.session_id)) {
    if (entry->cancel.send()) {
      host::check_seam().observe_chat_cancel_delivered(params.session_id, params.run_id);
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
