// The front end's replacement of a meeting's whole chat history.
#pragma once

#include <string>
#include <vector>

#include "chat/chat_history.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

// Writes exactly the given list (no merge with the stored one, no check of roles or times)
// under the manager's storage root: {"success":true,"data":null}, or the failure with
// "Storage error: {}" around the storage error's text.
core::Task<host::CommandEnvelope<core::Json>> save_chat_messages(std::string session_id,
                                                                 std::vector<chat::ChatMessage> messages,
                                                                 SessionManagerState& state);

}  // namespace quorvil::sessions
