// The front end's commands over a meeting's screenshots: the live status line of the running
// screen context, the displays, the screenshot list, the screenshot test's counts, the
// removal of a screenshot, and a stored screenshot shown as a data URL or in the image viewer.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "visual/screenshot_files.h"

namespace quorvil::visual_commands {

// The viewer's private copies of the process.
struct VisualImageViewerSnapshots {
  visual::ViewerSnapshots snapshots;
};

// `get_visual_context_status`: the status line of the meeting's running screen context; null
// for another meeting, no runtime or an unreadable state.
core::Json get_visual_context_status(std::string session_id, host::AppHandle app);

// `list_visual_context_monitors`: {"id", "label", "x", "y", "width", "height"} per display.
core::Result<core::Json> list_visual_context_monitors(host::AppHandle app);

// `get_visual_references`: the meeting's screenshot references as the application shows them;
// an automatic screenshot whose final review failed carries its reason as "reviewFailure".
core::Result<core::Json> get_visual_references(std::string session_id);

// `get_visual_test_report`: {"isTest", "requests", "failedRequests", "screenshots",
// "failedReviews", "failedPlacements"}, or null without a test report or a review.
core::Result<core::Json> get_visual_test_report(std::string session_id);

// `remove_visual_image`: the reference taken by hand under `manualId`, or the whole image
// (named removed first, then its file deleted, then its references). Logs
// "manual_image_removal" and on success sends "visual-context:updated".
core::Result<void> remove_visual_image(std::string session_id, std::string image_file,
                                       std::optional<std::string> manual_id, host::AppHandle app);

// `read_visual_image`: the stored screenshot as a data URL.
core::Result<std::string> read_visual_image(std::string session_id, std::string image_file);

// `open_visual_image`: a private copy of the screenshot opened with the default application.
core::Result<void> open_visual_image(std::string session_id, std::string image_file, host::AppHandle app);

}  // namespace quorvil::visual_commands
