// The one way a recording says that its screen context did not start: the "error" event with
// the permission code or the general one, while the audio recording goes on.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"
#include "visual/capture_texts.h"

namespace quorvil::visual_commands {

using visual::kPermissionRequiredCode;
inline constexpr std::string_view kScreenContextUnavailableCode = "SCREEN_CONTEXT_UNAVAILABLE";

// "Screen context unavailable: {text}", with ". Audio recording continues." when the flag is
// set; an error carrying the permission code is reported under it. Emission failures are ignored.
void report_screen_context_unavailable(const host::AppHandle& app, const std::string& session_id,
                                       const core::Error& error, bool audio_continues);

}  // namespace quorvil::visual_commands
