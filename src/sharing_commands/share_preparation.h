// The two commands that pack a meeting for sharing, each building its package twice and
// refusing when the two differ, since the meeting may change while its files are read:
// `prepare_session_share` (the whole meeting) and `prepare_summary_preview_share` (the draft
// summary). They answer the package's bytes as its writer writes them and send nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/json_text.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kFinishBeforeSharing =
    "Finish recording, processing, or chatting before sharing a session";
inline constexpr std::string_view kSessionChanged = "Session changed. Please try sharing again.";
inline constexpr std::string_view kDraftChanged = "Draft changed. Please try sharing again.";

core::Task<core::Result<commands::JsonText>> prepare_session_share(std::string sessionId, std::int64_t expectedUserId,
                                                                   std::shared_ptr<sessions::SessionManagerState> state,
                                                                   std::shared_ptr<host::ChatCancelState> chat);

core::Task<core::Result<commands::JsonText>> prepare_summary_preview_share(std::string sessionId,
                                                                           std::int64_t expectedUserId,
                                                                           std::string attemptId);

// Tests only: runs between the two builds of either command, where the meeting may change.
void set_share_rebuild_hook(std::function<void()> hook);

}  // namespace quorvil::sharing_commands
