// Command rows of the area "In-app acceptance check".
#include "app/bindings/bindings.h"
#include "selfcheck/chat/fixture_command.h"
#include "selfcheck/chat/ui_progress_command.h"

namespace quorvil::app::bindings {

// Binds the two commands of the in-app check, one for fixture steps and one for progress reports,
// to their functions in selfcheck::chat. Both rows list window as well as app, after their own two
// arguments.
std::span<const commands::CommandBinding> self_check_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"standalone_ui_fixture", &selfcheck::chat::standalone_ui_fixture, "step", "observed", "window",
                     "app">(),
      commands::bind<"standalone_ui_progress", &selfcheck::chat::standalone_ui_progress, "phase", "snapshot",
                     "window", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
