// The registry's capture tools: "capture_start" starts a meeting and sets its capture running,
// as the front end's start does; "capture_stop" finishes the meeting it names, as the front
// end's finish does. Both only try the recording-transition lock and keep it across their whole
// transition (a start's clean-up finish included), so that they never overlap a start, resume
// or finish of the front end; an abandoned call releases it with the call.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "host/app_handle.h"
#include "tools/tool_registry.h"

namespace quorvil::recording {

inline constexpr std::string_view kCaptureStartToolName = "capture_start";
inline constexpr std::string_view kCaptureStopToolName = "capture_stop";
inline constexpr std::string_view kCaptureNeedsApplication = "Capture controls require the running Quorvil application";
inline constexpr std::string_view kCaptureBusy = "Quorvil is busy; refusing to interrupt an existing session";
inline constexpr std::string_view kCaptureSessionChanged = "Current session changed; refusing to stop another session";
inline constexpr std::string_view kMissingStartedSession = "Missing started session";
inline constexpr std::string_view kFailedToStartCapture = "Failed to start capture";
inline constexpr std::string_view kMissingFinishedSession = "Missing finished session";
inline constexpr std::string_view kFailedToFinishCapture = "Failed to finish capture";

// {"sessionName"} (optional text) to {"sessionId","status":"recording"}. Refuses while the
// current meeting records, is paused, processing or executing. A capture that does not start
// running has its new meeting finished at once: "Capture failed: {}; cleanup succeeded: {}".
// Without `app` every call is refused.
std::shared_ptr<tools::McpTool> make_capture_start_tool(std::optional<host::AppHandle> app);

// {"sessionId"} to {"audioPath","durationMs","sessionId"} of the finished meeting: its
// "audio/0001.wav" as an absolute path ("" when there is none) and its length (0 when not
// known). Refuses any id but the current meeting's.
std::shared_ptr<tools::McpTool> make_capture_stop_tool(std::optional<host::AppHandle> app);

}  // namespace quorvil::recording
