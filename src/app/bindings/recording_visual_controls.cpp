// Command rows of the area "Recording visual controls".
#include "app/bindings/bindings.h"
#include "visual_commands/recording_visual_commands.h"

namespace quorvil::app::bindings {

// Ties three command names for a recording's visual controls to the functions that answer them,
// with the argument names listed in each row. All three rows list sessionId, so a call reads or
// changes the controls of one session.
std::span<const commands::CommandBinding> recording_visual_controls_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_recording_visual_controls", &visual_commands::get_recording_visual_controls, "sessionId",
                     "app">(),
      commands::bind<"set_recording_ai_screenshots", &visual_commands::set_recording_ai_screenshots, "sessionId",
                     "enabled", "app">(),
      commands::bind<"set_recording_screenshot_source", &visual_commands::set_recording_screenshot_source,
                     "sessionId", "sourceId", "app">());
  // The span only borrows the rows; static storage keeps them alive after the return.
  return kRows;
}

}  // namespace quorvil::app::bindings
