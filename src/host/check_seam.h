// The one way the product reaches its self-checks. The product declares here what a check may
// watch or refuse; the self-check layer implements it and the process entry installs that
// implementation once, before any command runs. Until then every hook gives the product's own
// answer: nothing is watched, nothing refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "core/screen_frame.h"

namespace quorvil::platform {
class ScreenSource;
}  // namespace quorvil::platform

namespace quorvil::host {

struct AppHandle;

class CheckSeam {
 public:
  virtual ~CheckSeam() = default;

  // The screen capture's and the screen context's steps a check may watch or answer
  // A screenshot of `monitor` for the meeting `session_id`, as `screen` shows it to the program
  // of `own_pid`: answered here in the display's place (a frame or a refusal), or, with none,
  // taken from the display. `own_window_only` is the program's run mode confining its
  // screenshots to its own window.
  virtual std::optional<core::Result<core::CapturedScreenFrame>> answer_display_screenshot(
      const AppHandle& app, platform::ScreenSource* screen, std::int32_t own_pid, std::string_view session_id,
      const core::CaptureMonitor& monitor, bool own_window_only);
  // The display that stands for the automatic screenshot source of the meeting `session_id`;
  // none: the source is resolved as chosen.
  virtual std::optional<core::CaptureMonitor> automatic_screenshot_display(std::string_view session_id);
  // The capture loop kept a screen sample of the meeting, taken at `captured_at_ms` (Unix ms).
  virtual void observe_screen_sample(const AppHandle& app, std::string_view session_id,
                                     std::uint64_t captured_at_ms);
  // The meeting's screen context started, its decisions going to the Zav model by default or not.
  virtual void observe_screen_context_start(std::string_view session_id, bool zav_by_default);
  // A decision of the meeting's screen context (the Zav model's or not) stored references of
  // these transcript lines.
  virtual void observe_screen_decision(std::string_view session_id, bool zav,
                                       const std::vector<std::string>& transcript_ids);
  // The visual context's writer committed these image files.
  virtual void observe_saved_screenshots(const std::vector<std::string>& image_files);
};

// The installed seam, or one whose hooks all give the product's own answer.
CheckSeam& check_seam();
// Once, by the process entry before any task runs; a second call replaces nothing.
void install_check_seam(std::unique_ptr<CheckSeam> seam);

}  // namespace quorvil::host
