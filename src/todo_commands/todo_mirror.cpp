/*
 * Publishes the list a command has just saved and, when that fails, goes the other way and
 * rewrites the file from the artifact. mirror_todos_to_artifact reads the file again instead of
 * taking the new list from its caller, publishes that reading, and hands over to roll_back on
 * failure; mirror_failure_message turns the outcome into the answer. A caller must snapshot the
 * list before its change and save the change before the call.
 */
#include "todo_commands/todo_mirror.h"

#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "storage/account_scope.h"
#include "todos/todo_changes.h"
#include "todos/todo_events.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

core::Json list_payload(const std::vector<todos::IpcTodoItem>& items) {
  core::Json payload = core::Json::object();
  payload["todos"] = todos::todo_items_to_json(items);
  return payload;
}

// The artifact's list with the live list's run state; none when the artifact gives no list
// or the restored list cannot be saved.
core::Task<bool> roll_back(sessions::SessionManager& manager, const host::AppHandle& app, const std::string& session_id,
                           const std::vector<todos::IpcTodoItem>& live) {
  auto load = [&session_id] { return todos::load_todo_list_artifact(storage::account_artifacts_dir(), session_id); };
  auto artifact = co_await manager.runtime().run_blocking(std::move(load));
  if (!artifact) co_return false;
  // The ids are collected first, because the artifact's list is moved into the overlay right
  // after.
  std::vector<std::string> ids;
  ids.reserve(artifact->size());
  for (const auto& item : *artifact) ids.push_back(item.id);
  auto restored = todos::overlay_execution_state(std::move(*artifact), live, ids);
  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  if (auto stored = co_await manager.update_session_todos(session_id, restored); !stored) co_return false;
  if (co_await manager.is_current_session(session_id)) (void)todos::emit_todo_list(app, restored);
  co_return true;
}

}  // namespace

std::optional<std::string> mirror_failure_message(MirrorOutcome outcome) {
  switch (outcome) {
    case MirrorOutcome::Mirrored:
      return std::nullopt;
    case MirrorOutcome::RolledBack:
      return std::string(kChangeUndone);
    case MirrorOutcome::Failed:
      break;
  }
  return std::string(kChangeNotUndone);
}

core::Task<MirrorOutcome> mirror_todos_to_artifact(sessions::SessionManager& manager, host::AppHandle app,
                                                   std::optional<std::string> session_id, std::string source,
                                                   std::vector<todos::IpcTodoItem> previous) {
  if (!session_id) session_id = co_await manager.current_session_id();
  if (!session_id) co_return MirrorOutcome::Mirrored;
  const std::string id = *session_id;
  auto read = [&manager, &id] { return todos::read_session_todos(manager.store(), id); };
  auto saved = co_await manager.runtime().run_blocking(std::move(read));
  if (!saved) {
    print_line(fmt::format("[todos] could not read session {} to mirror it; the artifact may be stale", id));
    // A failed read ends without a roll back, so the command's change stays in the file.
    co_return MirrorOutcome::Failed;
  }
  // The lambda borrows locals of this coroutine; they stay alive because the blocking call is
  // awaited before the frame ends.
  auto publish = [&] { return todos::publish_todo_list_artifact(id, list_payload(*saved), app, source); };
  auto published = co_await manager.runtime().run_blocking(std::move(publish));
  if (published) co_return MirrorOutcome::Mirrored;
  // With an empty snapshot the run state comes from the saved list: a snapshot of 3 to-dos is used
  // itself, one of 0 gives way to what the file holds now.
  const auto& live = previous.empty() ? *saved : previous;
  const bool rolled_back = co_await roll_back(manager, app, id, live);
  print_line(fmt::format("[todos] TodoList artifact write failed for {} ({}); rolled back: {}", id, source, rolled_back));
  co_return rolled_back ? MirrorOutcome::RolledBack : MirrorOutcome::Failed;
}

}  // namespace quorvil::todo_commands
