// The recording bar's commands for a recording's screen context.
#pragma once

#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::visual_commands {

// `get_recording_visual_controls`: once no recording transition runs, the controls of the
// meeting's screen context (the empty record for any other meeting) or the error text.
core::Task<core::Result<core::Json>> get_recording_visual_controls(std::string session_id, host::AppHandle app);

}  // namespace quorvil::visual_commands
