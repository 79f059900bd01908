/*
 * Answers the capture path's questions about the recording UI case by reading its record under the
 * record's lock. The window and source queries share one confinement test, so they stop answering
 * together once the lease is cleared. The active-check test comes before the record is touched,
 * except in the sealed-window query, which skips it.
 */
#include "sealed_case/recording_ui_capture.h"

#include "sealed_case/recording_ui_case.h"
#include "sealed_case/recording_ui_guard.h"

namespace quorvil::sealed_case {
namespace {

// Exact equality on id, label and bounds: a monitor that was moved or resized since it was
// recorded no longer matches.
bool same_monitor(const RecordingUiMonitor& ours, const core::CaptureMonitor& asked) {
  return ours.id == asked.id && ours.label == asked.label && ours.x == asked.x && ours.y == asked.y &&
         ours.width == asked.width && ours.height == asked.height;
}

bool confines(const RecordingUiCaseState& state, std::string_view session_id) {
  // An unset session id equals no string, so an unbound case confines nothing. Requiring the
  // window number here means an automatic source is not offered without a window to capture.
  return state.armed && state.lease && !state.readback && state.session_id == session_id && state.fixture_window;
}

}  // namespace

std::optional<std::uint32_t> recording_ui_capture_window(std::string_view session_id,
                                                         const core::CaptureMonitor& monitor) {
  if (!recording_ui_check_active()) return std::nullopt;
  return recording_ui_sealed_window(session_id, monitor);
}

std::optional<std::uint32_t> recording_ui_sealed_window(std::string_view session_id,
                                                        const core::CaptureMonitor& monitor) {
  // Stays empty when no record is installed, since the callback is then not run.
  std::optional<std::uint32_t> window;
  update_recording_ui_state([&](RecordingUiCaseState& state) {
    if (confines(state, session_id) && same_monitor(state.monitor, monitor)) window = state.fixture_window;
  });
  return window;
}

std::optional<core::CaptureMonitor> recording_ui_automatic_source(std::string_view session_id) {
  if (!recording_ui_check_active()) return std::nullopt;
  std::optional<core::CaptureMonitor> monitor;
  update_recording_ui_state([&](RecordingUiCaseState& state) {
    if (!confines(state, session_id)) return;
    const auto& ours = state.monitor;
    // Built inside the callback as a copy, so the result stays valid after the lock is released.
    monitor = core::CaptureMonitor{.id = ours.id,
                                   .label = ours.label,
                                   .x = static_cast<std::int32_t>(ours.x),
                                   .y = static_cast<std::int32_t>(ours.y),
                                   .width = static_cast<std::uint32_t>(ours.width),
                                   .height = static_cast<std::uint32_t>(ours.height)};
  });
  return monitor;
}

void note_recording_ui_owned_frame(std::string_view session_id) {
  if (!recording_ui_check_active()) return;
  update_recording_ui_state([&](RecordingUiCaseState& state) {
    // The flag is only ever set here, so repeated frames change nothing.
    if (state.session_id == session_id) state.report.owned_frames_only = true;
  });
}

}  // namespace quorvil::sealed_case
