// The recording bar's commands for a recording's screen context: reading its controls,
// switching AI screenshots on and off and choosing what is captured.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kOnlyDuringRecording = "Screenshots are only available during the current recording";
inline constexpr std::string_view kCouldNotSelectSource = "Could not select the screenshot source";
inline constexpr std::string_view kAiScreenshotsOnStatus = "AI screenshots are on";
inline constexpr std::string_view kAiScreenshotsOffStatus = "AI screenshots are off · manual screenshots are available";

// The current meeting when it is `session_id` and recording or paused; else the manager's
// text or "Screenshots are only available during the current recording".
core::Task<core::Result<sessions::Session>> require_current_recording(host::AppHandle app, std::string session_id);

// `get_recording_visual_controls`: once no recording transition runs, the controls of the
// meeting's screen context (the empty record for any other meeting) or the error text.
core::Task<core::Result<core::Json>> get_recording_visual_controls(std::string session_id, host::AppHandle app);

// `set_recording_ai_screenshots`: refused while a recording transition runs; switching on
// checks again what screenshots need and makes a new decision client (a runtime too when the
// meeting has none), switching off cancels the live decisions. Answers the controls.
core::Task<core::Result<core::Json>> set_recording_ai_screenshots(std::string session_id, bool enabled,
                                                                  host::AppHandle app);

// `set_recording_screenshot_source`: refused while a recording transition runs; the source
// resolved now replaces the runtime's (restarting capture when it runs) or makes a runtime with
// AI screenshots off. Sends "visual-context:updated" and answers the controls.
core::Task<core::Result<core::Json>> set_recording_screenshot_source(std::string session_id, std::string source_id,
                                                                     host::AppHandle app);

}  // namespace quorvil::visual_commands
