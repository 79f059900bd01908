// The front end's report that it showed a meeting's provisional summary for the first time.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::speaker_commands {

// Answers null, recorded or not; fails with the first failure of reading the stored preview.
core::Task<core::Result<core::Json>> summary_preview_displayed(std::string session_id, std::string attempt_id,
                                                               std::int64_t displayed_at_ms);

}  // namespace quorvil::speaker_commands
