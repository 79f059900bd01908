// The screen-context check of the UI self-check ("capture-visual"): in the real application
// and its marked root, a window of this process is captured by its own number and shows the
// marker, the display shows it too while the capture screen context takes leaves the program
// out, no captured pixels outlive their use, the product server's decision accepts the
// fixture frame for the spoken context, and the screenshot with its reference is stored for a
// meeting of the signed-in account and read back; the first run leaves "visual-checkpoint.json"
// for the fresh process ("capture-visual-readback") that reads everything back.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/capture/session_case_reports.h"
#include "selfcheck/visual_check/capture_controls.h"

namespace quorvil::selfcheck {

// The bounds of the stage's waits, and what a test may put in place of the screen's frames.
struct VisualCheckLimits {
  std::chrono::steady_clock::duration fixture_build = std::chrono::seconds(10);
  std::chrono::steady_clock::duration decision = std::chrono::seconds(45);
  std::function<void(const std::shared_ptr<const void>&)> frame_observer;
};

// The run's report (phase "complete"), or the first code met: its own, its parts', or a
// refused phase's.
core::Task<core::Result<VisualCheckReport>> run_visual_context_check(host::AppHandle app, std::filesystem::path root,
                                                                     bool readback, VisualCheckLimits limits = {});

}  // namespace quorvil::selfcheck
