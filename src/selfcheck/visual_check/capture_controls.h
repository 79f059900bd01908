// The screen-context check's captures, each on a blocking worker while the stage waits: the
// fixture window by its own number (up to 10 attempts within 30 s), the whole display with the
// program's windows (it must show the marker) and as screen context takes it, with them left
// out (it must not), and the fixture screenshot's PNG. Pixels live only in memory behind one
// shared handle each; a weak handle tells afterwards whether any holder is left.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/capture/session_case_reports.h"
#include "selfcheck/visual_check/fixture_window.h"
#include "visual/capture_preconditions.h"
#include "visual/capture_sources.h"
#include "visual/visual_session.h"

namespace quorvil::selfcheck {

using SharedFrame = std::shared_ptr<const visual::RawImage>;

struct CaptureControls {
  visual::CaptureContext context;
  // Sees every frame's handle inside its worker before the worker lets it go (none: nobody does).
  std::function<void(const std::shared_ptr<const void>&)> frame_observer;
  std::chrono::steady_clock::duration fixture_limit = std::chrono::seconds(30);
};

// The fixture window's frame showing the marker; sets captureAttempts, fixtureOwned and
// fixtureMarkerPresent. Codes: "fixture_capture_deadline", "fixture_capture_attempts_exhausted",
// "fixture_readiness_exhausted", "visual_fixture_marker_missing", "visual_fixture_worker_failed"
// and the capture's own "fixture_capture_*".
core::Task<core::Result<SharedFrame>> capture_fixture(const CaptureControls& controls, const FixtureWindow& fixture,
                                                      VisualCheckReport& report);

// Up to three captures of the display with the program's windows, 100 ms apart, until one
// shows the marker; sets displayPositiveControl and displayPixelsReleased. Codes:
// "visual_display_worker_failed", "visual_display_control_failed", "visual_fixture_not_visible".
core::Task<core::Status> run_positive_control(const CaptureControls& controls, const FixtureWindow& fixture,
                                              const visual::CaptureMonitor& display, VisualCheckReport& report);

// One capture of the display as screen context takes it: its size and no marker; sets
// appExcluded and keeps displayPixelsReleased only when this frame went too. Codes:
// "visual_exclusion_worker_failed", "visual_exclusion_capture_failed", "visual_app_exclusion_failed".
core::Task<core::Status> run_exclusion_control(const CaptureControls& controls, const visual::CaptureMonitor& display,
                                               VisualCheckReport& report);

struct EncodedFixture {
  std::vector<std::uint8_t> png;
  visual::Preview signature;  // 64 × 36
};

// The frame's PNG within 4 MiB, made by a worker that takes the stage's handle and drops it;
// sets fixtureBytes and fixturePixelsReleased. Codes: "visual_encode_worker_failed",
// "visual_encode_failed".
core::Task<core::Result<EncodedFixture>> encode_fixture_screenshot(const CaptureControls& controls, SharedFrame frame,
                                                                   VisualCheckReport& report);

}  // namespace quorvil::selfcheck
