/*
 * Turns user requests into changes of the stored to-do list, with the steps in a fixed order: take
 * the lock, let the session manager change and save the list, write the artifact, then send the
 * command's event. Updating, removing and clearing snapshot the list first and hand it to
 * mirror_todos_to_artifact, which may need it for a roll back. An addition is undone by
 * publish_addition instead, which takes out the one new id. Skipping has no artifact step. The
 * results of the sends are ignored, so a saved change stands even when its event does not go out.
 */
#include "todo_commands/todo_item_commands.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "meeting_vocabulary/vocabulary_retention.h"
#include "storage/account_switch_lock.h"
#include "todo_commands/todo_mirror.h"
#include "todos/todo_changes.h"
#include "todos/todo_events.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_lock.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;
using sessions::SessionManagerError;

// The hint decides first: with the target files {"a.md"}, the new-file flag and the hint "b.md",
// the to-do waits in group "b.md" with no files and the flag off. Only the presence of the hint is
// tested, so an empty one also makes the to-do wait, under an empty group key.
todos::IpcTodoItem new_user_todo(const AddTodoRequest& request) {
  auto todo = todos::new_todo_item(core::new_uuid(), request.description);
  if (request.task_type) todo.task_type = *request.task_type;
  todo.target_files = request.target_files;
  todo.creates_new_file = request.creates_new_file.value_or(false);
  if (request.needs_file_hint) {
    todo.attribution = todos::TodoAttribution::NeedsFile;
    todo.group_key = *request.needs_file_hint;
    todo.target_files.reset();
    todo.creates_new_file = false;
  } else if (todo.creates_new_file) {
    // With the new-file flag set and no hint, the request's target files are dropped: a to-do made
    // here never carries both.
    todo.target_files.reset();
  }
  return todo;
}

todos::TodoFieldChanges field_changes(UpdateTodoFields updates) {
  return todos::TodoFieldChanges{std::move(updates.description), updates.priority, updates.task_type,
                                 std::move(updates.target_files), std::nullopt};
}

// Publishes the saved list; when it cannot be written the new to-do leaves the list again.
core::Task<std::optional<std::string>> publish_addition(sessions::SessionManager& manager, const host::AppHandle& app,
                                                        const std::string& session_id,
                                                        const std::vector<todos::IpcTodoItem>& saved,
                                                        const std::string& todo_id) {
  auto publish = [&] {
    core::Json payload = core::Json::object();
    payload["todos"] = todos::todo_items_to_json(saved);
    return todos::publish_todo_list_artifact(session_id, std::move(payload), app, "user_add");
  };
  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  if (auto published = co_await manager.runtime().run_blocking(std::move(publish)); published) co_return std::nullopt;
  // Only the new id is taken out of a copy of the saved list, so the to-dos that were there before
  // stay as saved.
  auto without = saved;
  std::erase_if(without, [&todo_id](const auto& item) { return item.id == todo_id; });
  if (auto stored = co_await manager.update_session_todos(session_id, without); !stored) {
    co_return std::string(kChangeNotUndone);
  }
  // After the awaits above the meeting may no longer be the current one; its list is then saved
  // but not announced.
  if (auto current = co_await manager.current_session_id(); current == session_id) {
    (void)todos::emit_todo_list(app, without);
  }
  co_return std::string(kChangeUndone);
}

// The edit in the current meeting, else in the meeting the request names; `previous` becomes
// that meeting's stored list in the second case.
core::Task<sessions::ManagerResult<sessions::SessionManager::EditedTodo>> edit_todo(
    sessions::SessionManager& manager, const UpdateTodoRequest& request, const todos::TodoFieldChanges& changes,
    std::vector<todos::IpcTodoItem>& previous) {
  auto edited = co_await manager.edit_current_todo(request.todo_id, changes);
  if (edited || edited.error().kind() != SessionManagerError::Kind::TodoNotFound || !request.session_id) co_return edited;
  const std::string& session_id = *request.session_id;
  // The old list has to be read before the update writes the file: the caller rolls back with it
  // and finds the old description in it. A failed read ends the edit before that meeting is
  // changed.
  auto read = [&manager, &session_id] { return todos::read_session_todos(manager.store(), session_id); };
  auto stored = co_await manager.runtime().run_blocking(std::move(read));
  if (!stored) co_return std::unexpected(SessionManagerError::storage_error(stored.error()));
  previous = std::move(*stored);
  auto changed = co_await manager.update_todo_fields(session_id, request.todo_id, changes);
  if (!changed) co_return std::unexpected(changed.error());
  co_return sessions::SessionManager::EditedTodo{std::move(*changed), session_id};
}

const todos::IpcTodoItem* find_todo(const std::vector<todos::IpcTodoItem>& items, const std::string& id) {
  auto found = std::find_if(items.begin(), items.end(), [&id](const auto& item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

}  // namespace

core::Task<Envelope> add_todo(AddTodoRequest request, sessions::SessionManagerState& state, host::AppHandle app) {
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  auto todo = new_user_todo(request);
  auto saved = co_await manager.append_current_todo(request.session_id, todo);
  if (!saved) co_return Envelope::failure(saved.error().message());
  if (auto failed = co_await publish_addition(manager, app, request.session_id, *saved, todo.id); failed) {
    co_return Envelope::failure(std::move(*failed));
  }
  (void)todos::emit_todo_updated(app, todo, request.session_id);
  co_return Envelope::ok(todos::todo_item_to_json(todo));
}

core::Task<Envelope> update_todo(UpdateTodoRequest request, sessions::SessionManagerState& state, host::AppHandle app) {
  // The account guard comes before the to-do lock; code that takes both must keep this order, or
  // two commands could wait for each other.
  auto account = co_await storage::acquire_account_switch_read_guard();
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  auto previous = co_await manager.current_todo_list_snapshot();
  const auto changes = field_changes(std::move(request.updates));
  auto edited = co_await edit_todo(manager, request, changes, previous);
  if (!edited) co_return Envelope::failure(edited.error().message());
  // `previous` is copied here, not moved as in the other commands, because the old description is
  // read from it below.
  auto outcome = co_await mirror_todos_to_artifact(manager, app, edited->session_id, "todo_updated", previous);
  if (auto failed = mirror_failure_message(outcome)) co_return Envelope::failure(std::move(*failed));
  if (edited->session_id) {
    if (const auto* before = find_todo(previous, edited->todo.id)) {
      meeting_vocabulary::publish_with_vocabulary_retention(app, *edited->session_id, memory::MeetingSection::Todo,
                                                            edited->todo.id, before->description,
                                                            edited->todo.description);
    }
  }
  (void)todos::emit_todo_updated(app, edited->todo, edited->session_id);
  co_return Envelope::ok(todos::todo_item_to_json(edited->todo));
}

core::Task<Envelope> remove_todo(RemoveTodoRequest request, sessions::SessionManagerState& state, host::AppHandle app) {
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  // Taken before the removal, since afterwards the run state of the removed to-do would be missing
  // from the list a roll back draws on.
  auto previous = co_await manager.current_todo_list_snapshot();
  auto removed = co_await manager.remove_current_todo(request.todo_id);
  if (!removed) co_return Envelope::failure(removed.error().message());
  auto outcome = co_await mirror_todos_to_artifact(manager, app, *removed, "todo_removed", std::move(previous));
  if (auto failed = mirror_failure_message(outcome)) co_return Envelope::failure(std::move(*failed));
  (void)todos::emit_todo_removed(app, request.todo_id);
  co_return Envelope::ok(core::Json());
}

core::Task<Envelope> clear_todos(sessions::SessionManagerState& state, host::AppHandle app) {
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  auto previous = co_await manager.current_todo_list_snapshot();
  auto cleared = co_await manager.clear_current_todos();
  if (!cleared) co_return Envelope::failure(cleared.error().message());
  // After clearing, the saved list is empty, so this snapshot is what gives a roll back the run
  // state of the to-dos it restores.
  auto outcome = co_await mirror_todos_to_artifact(manager, app, *cleared, "todos_cleared", std::move(previous));
  if (auto failed = mirror_failure_message(outcome)) co_return Envelope::failure(std::move(*failed));
  (void)todos::emit_todo_list(app, {});
  co_return Envelope::ok(core::Json());
}

core::Task<Envelope> skip_todo(std::string todo_id, sessions::SessionManagerState& state, host::AppHandle app) {
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  // The id is read once and used for both the write and the event, so the two name the same
  // meeting even if the current one changes in between.
  auto current = co_await manager.current_session_id();
  if (!current) co_return Envelope::failure(SessionManagerError::no_active_session().message());
  auto skipped = co_await manager.set_todo_status(*current, todo_id, todos::TodoStatus::Skipped, std::nullopt);
  if (!skipped) co_return Envelope::failure(skipped.error().message());
  (void)todos::emit_todo_status(app, todos::TodoStatusChange{todo_id, todos::TodoStatus::Skipped, std::nullopt, *current});
  co_return Envelope::ok(core::Json());
}

}  // namespace quorvil::todo_commands
