// The one writer of "chat:event": every payload is offered to what watches the chat (the check
// seam) first, then sent to every web view.
#pragma once

#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"
#include "host/chat_event_payload.h"

namespace quorvil::host {

inline constexpr std::string_view kChatEvent = "chat:event";

// A failure to deliver is returned; callers may ignore it.
core::Status emit_chat_event(const AppHandle& app, const ChatEventPayload& payload);

}  // namespace quorvil::host
