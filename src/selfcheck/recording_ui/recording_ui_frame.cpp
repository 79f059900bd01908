/*
 * Takes the case's screenshot in three stages: ask the case which window it allows, capture that
 * window, then mark the frame as the case's own.
 */
#include "selfcheck/recording_ui/recording_ui_frame.h"

#include <chrono>

#include "sealed_case/recording_ui_capture.h"
#include "selfcheck/fixture_window_capture.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::chrono::seconds kFixtureFrameLimit{12};

}  // namespace

core::Result<visual::CapturedScreenFrame> capture_recording_ui_frame(const visual::CaptureContext& context,
                                                                     const core::CaptureMonitor& monitor,
                                                                     std::string_view session_id) {
  const auto window = sealed_case::recording_ui_capture_window(session_id, monitor);
  if (!window) return core::fail(std::string(kSealedRecordingSourceNotReady));
  // Read before the capture starts, so the frame's time can precede its pixels by as long as the
  // capture takes, which is bounded by the 12 second limit.
  const auto captured_at = visual::wall_clock_ms();
  auto image = capture_fixture_window(context, *window, std::chrono::steady_clock::now() + kFixtureFrameLimit);
  if (!image) return core::fail(std::string(fixture_capture_failure_text(image.error())));
  // Reached only after a successful capture; a failed one leaves the mark untouched.
  sealed_case::note_recording_ui_owned_frame(session_id);
  return visual::CapturedScreenFrame{captured_at, std::move(image->pixels), image->width, image->height};
}

}  // namespace quorvil::selfcheck
