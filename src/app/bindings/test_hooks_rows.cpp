// Command rows of the area "Test hooks".
#include "app/bindings/bindings.h"
#include "commands/test_hooks.h"

namespace quorvil::app::bindings {

// Hands out the table of test commands that fill the app with sample content or clear it. The
// functions sit in the commands namespace, next to the bind and rows helpers that build the table.
std::span<const commands::CommandBinding> test_hooks_rows() {
  // Only the anchor state, single to-do and edited file commands list a further value after app.
  static constexpr auto kRows = commands::rows(
      commands::bind<"test_set_anchor_state", &commands::test_set_anchor_state, "app", "anchorState">(),
      commands::bind<"test_add_todo", &commands::test_add_todo, "app", "status">(),
      commands::bind<"test_add_all_todos", &commands::test_add_all_todos, "app">(),
      commands::bind<"test_add_transcript", &commands::test_add_transcript, "app">(),
      commands::bind<"test_add_notes", &commands::test_add_notes, "app">(),
      commands::bind<"test_add_edited_file", &commands::test_add_edited_file, "app", "extension">(),
      commands::bind<"test_clear_all", &commands::test_clear_all, "app">());
  // The rows are static, so the span may be kept after this call.
  return kRows;
}

}  // namespace quorvil::app::bindings
