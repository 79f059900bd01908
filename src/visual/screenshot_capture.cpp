/*
 * Takes one frame of a display or a window. capture_source_frame branches on the kind of source: a
 * display must still be listed and then goes through capture_screenshot_frame, while a window
 * passes the preconditions and gets its image from check_window_inventory.
 */
#include "visual/screenshot_capture.h"

#include "host/check_seam.h"
#include "visual/capture_texts.h"
#include "visual/display_capture.h"
#include "visual/window_capture.h"

namespace quorvil::visual {

core::Result<CapturedScreenFrame> capture_screenshot_frame(const CaptureContext& context,
                                                           const CaptureMonitor& monitor, std::string_view session_id,
                                                           std::vector<std::uint8_t> spare) {
  // The seam may answer a display's screenshot in the display's place, a frame or a refusal.
  if (auto answered = host::check_seam().answer_display_screenshot(context.app, context.screen, context.own_pid,
                                                                   session_id, monitor)) {
    return std::move(*answered);
  }
  return capture_display_frame(context, monitor, std::nullopt, std::move(spare));
}

core::Result<CapturedScreenFrame> capture_source_frame(const CaptureContext& context, const CaptureTarget& source,
                                                       std::string_view session_id, std::vector<std::uint8_t> spare) {
  if (const auto* monitor = std::get_if<CaptureMonitor>(&source)) {
    // The monitors are listed anew on each call, so a display that has gone since it was chosen
    // gives kMonitorUnavailable before the seam or the capture is tried.
    if (!monitor_still_listed(*monitor, QV_TRY(list_capture_monitors(context)))) {
      return core::fail(std::string(kMonitorUnavailable));
    }
    return capture_screenshot_frame(context, *monitor, session_id, std::move(spare));
  }
  // Read before the checks and the capture, so the frame's time marks the start of the work and
  // not its end.
  const auto captured_at = wall_clock_ms();
  QV_TRY(check_screenshot_preconditions(context));
  auto image = QV_TRY(check_window_inventory(context, std::get<CaptureWindow>(source), std::move(spare)));
  return CapturedScreenFrame{captured_at, std::move(image.pixels), image.width, image.height};
}

}  // namespace quorvil::visual
