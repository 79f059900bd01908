#include "visual/screenshot_capture.h"

#include "host/check_seam.h"
#include "sealed_case/recording_ui_capture.h"
#include "sealed_case/recording_ui_guard.h"
#include "sealed_case/whole_monitor_case.h"
#include "visual/capture_texts.h"
#include "visual/display_capture.h"
#include "visual/fixture_window_capture.h"
#include "visual/sealed_monitor_capture.h"
#include "visual/window_capture.h"

namespace quorvil::visual {
namespace {

constexpr std::chrono::seconds kFixtureFrameLimit{12};

// The recording UI case's screenshot: its fixture window alone, when the case allows one.
core::Result<CapturedScreenFrame> capture_recording_ui_frame(const CaptureContext& context,
                                                             const CaptureMonitor& monitor, std::string_view session_id) {
  const auto window = sealed_case::recording_ui_capture_window(session_id, monitor);
  if (!window) return core::fail(std::string(kSealedRecordingSourceNotReady));
  const auto captured_at = wall_clock_ms();
  auto image = capture_fixture_window(context, *window, std::chrono::steady_clock::now() + kFixtureFrameLimit);
  if (!image) return core::fail(std::string(fixture_capture_failure_text(image.error())));
  sealed_case::note_recording_ui_owned_frame(session_id);
  return CapturedScreenFrame{captured_at, std::move(image->pixels), image->width, image->height};
}

}  // namespace

core::Result<CapturedScreenFrame> capture_screenshot_frame(const CaptureContext& context,
                                                           const CaptureMonitor& monitor, std::string_view session_id,
                                                           std::vector<std::uint8_t> spare) {
  if (sealed_case::whole_monitor_check_active()) {
    if (auto attempt = fixture_attempt_hook()) {
      return capture_sealed_monitor_frame(context, monitor, session_id, attempt);
    }
  }
  // The recording UI case runs in the capture family, whose record is not the UI check's mode.
  if (host::check_seam().screenshot_own_window_only() || sealed_case::recording_ui_check_active())
    return capture_recording_ui_frame(context, monitor, session_id);
  return capture_display_frame(context, monitor, std::nullopt, std::move(spare));
}

core::Result<CapturedScreenFrame> capture_source_frame(const CaptureContext& context, const CaptureTarget& source,
                                                       std::string_view session_id, std::vector<std::uint8_t> spare) {
  if (const auto* monitor = std::get_if<CaptureMonitor>(&source)) {
    if (!monitor_still_listed(*monitor, QV_TRY(list_capture_monitors(context)))) {
      return core::fail(std::string(kMonitorUnavailable));
    }
    return capture_screenshot_frame(context, *monitor, session_id, std::move(spare));
  }
  const auto captured_at = wall_clock_ms();
  QV_TRY(check_screenshot_preconditions(context));
  auto image = QV_TRY(check_window_inventory(context, std::get<CaptureWindow>(source), std::move(spare)));
  return CapturedScreenFrame{captured_at, std::move(image.pixels), image.width, image.height};
}

}  // namespace quorvil::visual
