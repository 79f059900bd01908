// `apply_memory_correction`: a previewed term correction carried into the meeting and the
// account memory under the account guard and the meeting's write lock. Answers
// {"kind": "applied", "memory", "meeting"}, {"kind": "memorySavedMeetingPending", "memory"} when
// the memory was saved but the meeting could not follow, or one memory error code.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "vocabulary_commands/term_correction_request.h"

namespace quorvil::vocabulary_commands {

core::Task<core::Result<core::Json>> apply_memory_correction(host::AppHandle app, std::int64_t expected_user_id,
                                                             std::string expected_memory_revision,
                                                             TermCorrectionRequest request, std::string stamp,
                                                             sessions::SessionManagerState& state);

}  // namespace quorvil::vocabulary_commands
