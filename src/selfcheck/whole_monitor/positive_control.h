// The whole-monitor case's positive control: before it records, an ordinary capture of the
// whole display, which leaves nothing out, must show the program's own marker. Each attempt is
// admitted first (the sealed run, display, account and fixture unchanged and the fixture's two
// windows still its own), runs on a blocking worker, and is tried up to five times.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "core/runtime.h"
#include "sealed_case/foreign_fixture.h"
#include "visual/capture_preconditions.h"
#include "visual/captured_frame.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kSealedControlRejected = "Sealed monitor control rejected";

// What the run sealed when it began: its root, display, account and the adopted fixture.
struct ControlSeal {
  std::filesystem::path root;
  core::CaptureMonitor monitor;
  std::int64_t account = 0;
  sealed_case::Foreign foreign;
};

// The gate before each control capture, in this order: a whole-monitor mode runs, the display
// is still listed exactly as sealed, the sealed account is signed in, the fixture's manifest
// reads back equal, the case has neither finished nor failed in the sealed root on isolated
// storage, and the fixture's two windows are still its own. Answers "Sealed monitor control
// rejected" or the window check's code ("whole_monitor_background_not_owned",
// "whole_monitor_foreground_not_owned").
core::Status admit_sealed_monitor_control(const visual::CaptureContext& context, const ControlSeal& seal);

// One admitted frame of the sealed display, nothing left out. Codes: the window check's, else
// "whole_monitor_control_capture" for a refusal or a capture that failed.
core::Result<visual::CapturedScreenFrame> capture_control_frame(const visual::CaptureContext& context,
                                                                const ControlSeal& seal);

// The frame is exactly the fixture's scene: its own size, opaque grey pixels each the scene's
// bright or dark shade where the scene has it.
bool is_fixture_scene_frame(const visual::CapturedScreenFrame& frame);

// The marker is found and the frame is not the bare scene.
bool control_frame_passes(const visual::CapturedScreenFrame& frame);

// One capture, run on a blocking worker; its error is the code the run ends with.
using ControlCapture = std::function<core::Result<visual::CapturedScreenFrame>()>;

struct PositiveControlLimits {
  int attempts = 5;
  std::chrono::steady_clock::duration gap = std::chrono::milliseconds(200);
  std::function<core::Task<void>(std::chrono::steady_clock::duration)> sleep = &core::sleep_for;
};

// Until a frame passes, at most `attempts` times with `gap` after each failed one. Codes:
// "whole_monitor_control_worker" (the worker threw), the capture's,
// "whole_monitor_positive_marker_missing".
core::Task<core::Status> run_positive_control(ControlCapture capture, PositiveControlLimits limits = {});

}  // namespace quorvil::selfcheck
