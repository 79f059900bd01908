// The capture task of a recording's screen context: the meeting window found first when the
// source is automatic, then a screenshot of the source every two seconds into the recording's
// history, held off while one of the program's own dialogs covers a display, a window gone
// marked and waited for, and an end (with its reason on screen) when capture cannot go on.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/doorbell.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "visual/visual_session.h"
#include "visual_commands/admission_gate.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kChooseWindowStatus = "Choose a window for AI screenshots";
inline constexpr std::string_view kScreenCaptureFailedStatus =
    "Screen capture failed. Audio recording continues; pause and resume to retry.";
inline constexpr std::string_view kChannelClosed = "channel closed";

// What one capture task works with; the shared parts are the runtime's own.
struct CaptureLoop {
  host::AppHandle app;
  std::string session_id;
  std::filesystem::path visual_dir;
  ScreenshotSource source;  // a copy
  std::shared_ptr<BlockingTaskList> blocking_tasks;
  StopToken stop_token;
  std::shared_ptr<visual::LockedVisualSession> session;
  std::shared_ptr<CaptureHistory> history;
  std::shared_ptr<AdmissionGate> compact_pool;  // one permit
  std::string status;
  bool compact_history = false;
  std::chrono::steady_clock::duration period = kCapturePeriod;
  std::shared_ptr<core::Doorbell> preview_wakeup;  // rung for each capture kept
};

// Ends by itself (no source, none found, the recording stopped, the meeting's folder changed,
// a capture failure it cannot wait out) or when aborted.
core::Task<void> run_visual_capture_loop(CaptureLoop loop);

}  // namespace quorvil::visual_commands
