// Command rows of the area "Test hooks".
#include "app/bindings/bindings.h"
#include "commands/test_hooks.h"

namespace quorvil::app::bindings {

// Lists the commands with which a test puts to-dos, transcript, notes, edited files and an anchor
// state into the app, and clears them again. All seven rows list app; three add a value of their
// own, such as status.
std::span<const commands::CommandBinding> test_hooks_rows() {
  static constexpr auto kRows = rows(
      bind<"test_set_anchor_state", &test_set_anchor_state, "app", "anchorState">(),
      bind<"test_add_todo", &test_add_todo, "app", "status">(),
      bind<"test_add_all_todos", &test_add_all_todos, "app">(),
      bind<"test_add_transcript", &test_add_transcript, "app">(),
      bind<"test_add_notes", &test_add_notes, "app">(),
      bind<"test_add_edited_file", &test_add_edited_file, "app", "extension">(),
      bind<"test_clear_all", &test_clear_all, "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
