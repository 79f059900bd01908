// Command rows of the area "To-dos, hand-off and agent runs".
#include "app/bindings/bindings.h"
#include "handoff/handoff_commands.h"
#include "handoff/handoff_open_commands.h"
#include "sessions/meeting_panel_commands.h"
#include "todo_commands/agent_run_commands.h"
#include "todo_commands/execute_todo_commands.h"
#include "todo_commands/todo_group_commands.h"
#include "todo_commands/todo_item_commands.h"
#include "todo_commands/todo_read_commands.h"
#include "workstream/todos_recorrection.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> todos_rows() {
  // The command name is a literal of its own and need not equal the function's name: execute_todo
  // calls execute_todo_command, and retry_todo calls retry_todo_command. Renaming a function
  // therefore leaves callers untouched, while changing the literal changes the name they have to
  // use.
  static constexpr auto kRows = commands::rows(
      commands::bind<"notify_file_drop", &sessions::notify_file_drop, "paths", "app">(),
      commands::bind<"get_todos", &todo_commands::get_todos, "params", "state">(),
      commands::bind<"preview_agent_handoff", &handoff::preview_agent_handoff, "selection", "state">(),
      commands::bind<"prepare_agent_handoff", &handoff::prepare_agent_handoff, "selection", "reviewToken", "state">(),
      commands::bind<"get_agent_handoff_availability", &handoff::get_agent_handoff_availability, "state", "app">(),
      commands::bind<"open_agent_handoff", &handoff::open_agent_handoff, "sessionId", "handoffId", "destination",
                     "state", "state", "app">(),
      commands::bind<"get_todos_by_session", &todo_commands::get_todos_by_session, "sessionId", "state">(),
      commands::bind<"add_todo", &todo_commands::add_todo, "request", "state", "app">(),
      commands::bind<"update_todo", &todo_commands::update_todo, "request", "state", "app">(),
      commands::bind<"remove_todo", &todo_commands::remove_todo, "request", "state", "app">(),
      commands::bind<"clear_todos", &todo_commands::clear_todos, "state", "app">(),
      commands::bind<"skip_todo", &todo_commands::skip_todo, "todoId", "state", "app">(),
      commands::bind<"attach_file_to_todo_group", &todo_commands::attach_file_to_todo_group, "params", "state", "app">(),
      commands::bind<"detach_todo_group_file", &todo_commands::detach_todo_group_file, "params", "state", "app">(),
      commands::bind<"move_todo_to_group", &todo_commands::move_todo_to_group, "params", "state", "app">(),
      commands::bind<"reorder_todos", &todo_commands::reorder_todos, "params", "state", "app">(),
      commands::bind<"rebind_todo", &todo_commands::rebind_todo, "params", "state", "app">(),
      commands::bind<"recorrect_todos", &workstream::recorrect_todos, "sessionId", "state", "app">(),
      commands::bind<"execute_todo", &todo_commands::execute_todo_command, "todoId", "state", "app">(),
      commands::bind<"retry_todo", &todo_commands::retry_todo_command, "todoId", "state", "app">(),
      commands::bind<"start_agent_run", &todo_commands::start_agent_run, "params", "state", "runCancelState", "app">(),
      commands::bind<"cancel_run", &todo_commands::cancel_run, "runId", "runCancelState">());
  // The length travels with the span, so a row added above reaches callers without a count to
  // update here.
  return kRows;
}

}  // namespace quorvil::app::bindings
