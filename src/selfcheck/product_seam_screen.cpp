// What the whole-monitor and recording UI cases answer at the screen capture's and the screen
// context's steps.
#include "selfcheck/product_seam.h"

#include "sealed_case/capture_samples.h"
#include "sealed_case/context_decisions.h"
#include "sealed_case/monitor_lease.h"
#include "sealed_case/recording_ui_capture.h"
#include "sealed_case/recording_ui_guard.h"
#include "sealed_case/ui_check_observations.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/recording_ui/recording_ui_frame.h"
#include "selfcheck/whole_monitor/sealed_monitor_capture.h"

namespace quorvil::selfcheck {

// The whole-monitor cases serve a display's screenshot only as their sealed monitor case once
// their start installed its attempt; the recording UI cases take only their fixture window.
std::optional<core::Result<core::CapturedScreenFrame>> ProductSeam::answer_display_screenshot(
    const host::AppHandle& app, platform::ScreenSource* screen, std::int32_t own_pid, std::string_view session_id,
    const core::CaptureMonitor& monitor) {
  const visual::CaptureContext context{app, screen, own_pid};
  if (sealed_case::whole_monitor_check_active()) {
    if (auto attempt = fixture_attempt_hook()) {
      return capture_sealed_monitor_frame(context, monitor, session_id, attempt);
    }
  }
  // The recording UI check's modes confine the screenshots to its own window; the recording UI
  // case runs in the capture family, whose record is not the UI check's mode.
  if (sealed_case::recording_ui_check_mode() || sealed_case::recording_ui_check_active())
    return capture_recording_ui_frame(context, monitor, session_id);
  return std::nullopt;
}

std::optional<core::CaptureMonitor> ProductSeam::automatic_screenshot_display(std::string_view session_id) {
  if (auto sealed = sealed_case::recording_ui_automatic_source(session_id)) return sealed;
  return sealed_case::whole_monitor_automatic_source(session_id);
}

void ProductSeam::observe_screen_sample(const host::AppHandle& app, std::string_view session_id,
                                        std::uint64_t captured_at_ms) {
  sealed_case::note_whole_monitor_sample(app, session_id, captured_at_ms);
  sealed_case::note_recording_ui_sample(session_id, captured_at_ms);
}

void ProductSeam::observe_screen_context_start(std::string_view session_id, bool zav_by_default) {
  sealed_case::note_whole_monitor_context_start(session_id, zav_by_default);
  sealed_case::note_recording_ui_context_start(session_id, zav_by_default);
}

void ProductSeam::observe_screen_decision(std::string_view session_id, bool zav,
                                          const std::vector<std::string>& transcript_ids) {
  sealed_case::note_whole_monitor_decision(session_id, transcript_ids);
  sealed_case::note_recording_ui_decision(session_id, zav, transcript_ids);
}

void ProductSeam::observe_saved_screenshots(const std::vector<std::string>& image_files) {
  sealed_case::note_saved_images(image_files);
}

}  // namespace quorvil::selfcheck
