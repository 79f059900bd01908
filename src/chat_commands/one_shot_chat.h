// chat_send_message: one question to the agent as a single task, with files carried inline,
// answered with the agent's text; a reply that ended with an error is answered as that error.
// No history, no run events, no cancellation; the files are staged into a private folder of
// this user that is kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_attachments.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::chat_commands {

// $XDG_RUNTIME_DIR/velterand/chat_attachments when the runtime folder is set and absolute,
// else <temporary folder>/velterand-<uid>/chat_attachments: each level made 0700 when
// missing, and refused when it is a link, no folder, or another user's
// ("Failed to create attachment dir: {}").
core::Result<std::filesystem::path> private_chat_attachments_dir();

// The text a staged attachment is listed with: its name as received and its type.
std::string attachment_description(const chat::ChatAttachment& attachment);

core::Task<host::CommandEnvelope<std::string>> chat_send_message(std::string message,
                                                                 std::optional<std::vector<chat::ChatAttachment>> attachments,
                                                                 sessions::SessionManagerState& state, host::AppHandle app);

}  // namespace quorvil::chat_commands
