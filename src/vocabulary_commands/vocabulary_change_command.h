// `change_session_vocabulary`: one change of a meeting's vocabulary from its Vocabulary panel
// (add, reviewed, undo, edit, remove), under the account guard and the meeting's write lock.
// Answers {"kind": "applied", "memory", "meeting"}, or {"kind": "memorySavedMeetingPending",
// "memory"} when the change stands but the meeting could not be read back; else one memory
// error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "vocabulary_commands/vocabulary_change_request.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::string_view kReadBackFailedLog = "Vocabulary change committed but readback failed";

core::Task<core::Result<core::Json>> change_session_vocabulary(host::AppHandle app, std::int64_t expected_user_id,
                                                               std::string expected_memory_revision,
                                                               std::string session_id, SessionVocabularyChange change,
                                                               sessions::SessionManagerState& state);

}  // namespace quorvil::vocabulary_commands
