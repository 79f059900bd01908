// `get_session_memory`: one meeting's vocabulary for the memory panel, read under the shared
// side of the account-switch lock. Answers the view or one memory error code.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "sessions/session_manager.h"

namespace quorvil::vocabulary_commands {

core::Task<core::Result<core::Json>> get_session_memory(std::int64_t expected_user_id, std::string session_id,
                                                        sessions::SessionManagerState& state);

}  // namespace quorvil::vocabulary_commands
