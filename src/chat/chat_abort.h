// Stopping a meeting's running chat turn from the front end.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/chat_cancel_state.h"

namespace quorvil::chat {

struct AbortChatParams {
  std::string session_id;
  std::optional<std::string> run_id;  // the run the front end believes is running

  static constexpr auto fields() {
    return core::record<AbortChatParams>("AbortChatParams", core::field("sessionId", &AbortChatParams::session_id),
                                         core::field("runId", &AbortChatParams::run_id));
  }
};

// Removes the meeting's entry whichever run it carries and signals that turn (which then
// ends with its own "error" "cancelled"); with no entry, sends that event itself, under the
// given run id or a fresh one. Answers null at once, or the business guard's refusal with the
// registry untouched.
core::Task<core::Status> abort_chat(AbortChatParams params, host::ChatCancelState& state,
                                    host::AppHandle app);

}  // namespace quorvil::chat
