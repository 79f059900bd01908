// Command rows of the area "Visual context".
#include "app/bindings/bindings.h"
#include "visual_commands/visual_context_commands.h"
#include "visual_commands/window_list_commands.h"

namespace quorvil::app::bindings {

// Binds the commands that list what can be captured as visual context and those that work on a
// session's stored images. Monitors are listed without a session, windows with one, and a preview
// is asked for by sourceId. Stored images are addressed by sessionId together with imageFile.
std::span<const commands::CommandBinding> visual_context_rows() {
  // Reading and opening an image take the same pair, but opening also lists app. Removing one
  // lists manualId between imageFile and app, so the order there must be kept.
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_visual_context_status", &visual_commands::get_visual_context_status, "sessionId", "app">(),
      commands::bind<"list_visual_context_monitors", &visual_commands::list_visual_context_monitors, "app">(),
      commands::bind<"list_visual_context_windows", &visual_commands::list_visual_context_windows, "sessionId",
                     "app">(),
      commands::bind<"get_visual_context_source_preview", &visual_commands::get_visual_context_source_preview,
                     "sourceId", "app">(),
      commands::bind<"get_visual_references", &visual_commands::get_visual_references, "sessionId">(),
      commands::bind<"get_visual_test_report", &visual_commands::get_visual_test_report, "sessionId">(),
      commands::bind<"read_visual_image", &visual_commands::read_visual_image, "sessionId", "imageFile">(),
      commands::bind<"open_visual_image", &visual_commands::open_visual_image, "sessionId", "imageFile", "app">(),
      commands::bind<"remove_visual_image", &visual_commands::remove_visual_image, "sessionId", "imageFile",
                     "manualId", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
