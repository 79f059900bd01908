// Command rows of the area "To-dos, hand-off and agent runs".
#include "app/bindings/bindings.h"
#include "sessions/meeting_panel_commands.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> todos_rows() {
  static constexpr auto kRows = commands::rows(commands::bind<"notify_file_drop", &sessions::notify_file_drop, "paths", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
