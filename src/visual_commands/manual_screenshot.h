// The recording bar's camera button: one screenshot of the chosen window or display, stored
// as a reference whose transcript id begins with "manual:", whether AI screenshots are on or
// off; a source is asked for when none is known or the known one has gone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "visual/source_resolution.h"
#include "visual/visual_session.h"

namespace quorvil::visual_commands {

inline constexpr std::size_t kMaxManualScreenshotBytes = 4'194'304;
inline constexpr std::size_t kManualReferenceTextChars = 2000;
inline constexpr std::string_view kRecordingFinished = "Recording has finished";
inline constexpr std::string_view kCouldNotCaptureScreenshot = "Could not capture screenshot";

// Stores the PNG as a manual screenshot of the session (whose lock the caller holds).
core::Status commit_manual_screenshot(visual::VisualContextSession& session, std::vector<std::uint8_t> png,
                                      std::string reference_text, std::int64_t captured_at_ms);

// `capture_manual_screenshot`: {"status": "sourceRequired"} or {"status": "saved",
// "controls": …}, or the error text.
core::Task<core::Result<core::Json>> capture_manual_screenshot(std::string session_id,
                                                               std::optional<std::string> source_id,
                                                               host::AppHandle app);

}  // namespace quorvil::visual_commands
