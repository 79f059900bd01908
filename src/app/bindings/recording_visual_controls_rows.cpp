// Command rows of the area "Recording visual controls".
#include "app/bindings/bindings.h"
#include "visual_commands/manual_screenshot.h"
#include "visual_commands/recording_visual_commands.h"
#include "visual_commands/window_list_commands.h"

namespace quorvil::app::bindings {

// Builds the command table for a recording's visual controls, the visual context settings and the
// manual screenshot, and hands it out as a read-only view. Four of the five rows list sessionId;
// get_visual_context_settings lists only app, so its answer is not asked for per session.
std::span<const commands::CommandBinding> recording_visual_controls_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_recording_visual_controls", &visual_commands::get_recording_visual_controls, "sessionId",
                     "app">(),
      commands::bind<"set_recording_ai_screenshots", &visual_commands::set_recording_ai_screenshots, "sessionId",
                     "enabled", "app">(),
      commands::bind<"set_recording_screenshot_source", &visual_commands::set_recording_screenshot_source,
                     "sessionId", "sourceId", "app">(),
      commands::bind<"get_visual_context_settings", &visual_commands::get_visual_context_settings, "app">(),
      commands::bind<"capture_manual_screenshot", &visual_commands::capture_manual_screenshot, "sessionId",
                     "sourceId", "app">());
  // Callers receive a pointer and a length, not a copy. Without static on kRows they would point
  // into a stack frame that has already ended.
  return kRows;
}

}  // namespace quorvil::app::bindings
