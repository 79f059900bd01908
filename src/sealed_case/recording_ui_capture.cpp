#include "sealed_case/recording_ui_capture.h"

#include "host/recording_ui_case.h"
#include "sealed_case/recording_ui_guard.h"

namespace quorvil::sealed_case {
namespace {

bool same_monitor(const host::RecordingUiMonitor& ours, const core::CaptureMonitor& asked) {
  return ours.id == asked.id && ours.label == asked.label && ours.x == asked.x && ours.y == asked.y &&
         ours.width == asked.width && ours.height == asked.height;
}

}  // namespace

std::optional<std::uint32_t> recording_ui_capture_window(std::string_view session_id,
                                                         const core::CaptureMonitor& monitor) {
  if (!recording_ui_check_active()) return std::nullopt;
  std::optional<std::uint32_t> window;
  host::update_recording_ui_state([&](host::RecordingUiCaseState& state) {
    if (state.armed && state.lease && !state.readback && state.session_id == session_id &&
        same_monitor(state.monitor, monitor))
      window = state.fixture_window;
  });
  return window;
}

void note_recording_ui_owned_frame(std::string_view session_id) {
  if (!recording_ui_check_active()) return;
  host::update_recording_ui_state([&](host::RecordingUiCaseState& state) {
    if (state.session_id == session_id) state.report.owned_frames_only = true;
  });
}

}  // namespace quorvil::sealed_case
