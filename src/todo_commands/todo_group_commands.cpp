/*
 * Changes which file or group pending to-dos belong to, and the order of the list, as commands
 * that answer with an envelope. The commands take the to-do command lock, refuse while the current
 * meeting is executing, edit the list in memory and hand a changed list to save_group_change,
 * which stores it before publishing anything. Context files exist twice, in the meeting's stored
 * record and in the manager, and the same change function is applied to both to keep them in step.
 * A file that a to-do gives up leaves them once no to-do names it.
 */
#include "todo_commands/todo_group_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "chat/context_files_store.h"
#include "core/log.h"
#include "sessions/context_files_event.h"
#include "storage/session_record.h"
#include "todos/attached_file_target.h"
#include "todos/todo_events.h"
#include "todos/todo_groups.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_lock.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;
using sessions::SessionManager;
using todos::IpcTodoItem;
using TodoList = std::vector<IpcTodoItem>;
using Paths = std::vector<std::string>;

// Answers both a request without files and one whose files match no pending to-do.
constexpr std::string_view kNothingToDetach = "Nothing to detach: this group has no pending to-dos.";
constexpr std::string_view kOnlyPending = "only pending to-dos can be moved";

// No change of the to-dos under a running agent: the current meeting's state says one runs.
core::Task<bool> run_executing(SessionManager& manager) {
  // This looks at the current meeting, whichever meeting the command names.
  co_return co_await manager.current_session_state() == storage::SessionState::Executing;
}

core::Task<storage::StorageResult<TodoList>> read_todos(SessionManager& manager, const std::string& session_id) {
  // The lambda borrows both arguments. They stay valid because the callers await this coroutine,
  // which keeps the values alive until the read is done.
  auto read = [&manager, &session_id] { return todos::read_session_todos(manager.store(), session_id); };
  co_return co_await manager.runtime().run_blocking(std::move(read));
}

// The list as the commands see it: an unreadable file counts as no to-dos.
core::Task<TodoList> read_todos_or_empty(SessionManager& manager, const std::string& session_id) {
  auto read = co_await read_todos(manager, session_id);
  // The error is lost here, so an empty result must not be saved over an unreadable file. The
  // callers keep to this: in an empty list they find no matching to-do, and then they fail or skip
  // the save.
  co_return read ? std::move(*read) : TodoList{};
}

// The meeting's stored context files changed by `change`; an unreadable record is an empty
// list and a failed store is ignored. Answers the list it stored.
core::Task<Paths> change_stored_context_files(SessionManager& manager, const std::string& session_id,
                                              std::function<Paths(const Paths&)> change) {
  // Load, change and store run as one piece of blocking work, with no suspension between them.
  // When the record is unreadable, the change alone decides what is stored: adding a.docx gives a
  // list of just a.docx.
  auto work = [&manager, &session_id, &change] {
    auto record = storage::load_session_metadata(manager.store(), session_id);
    auto files = change(record ? record->context_files : Paths{});
    (void)chat::update_session_context_files(manager.store(), session_id, files);
    return files;
  };
  co_return co_await manager.runtime().run_blocking(std::move(work));
}

// The active meeting's context files follow; "context_files:updated" carries `announced`.
core::Task<void> change_active_context_files(SessionManager& manager, const host::AppHandle& app,
                                             const std::string& session_id, std::function<Paths(const Paths&)> change,
                                             const Paths& announced) {
  // The event is sent if the manager reports a change. It carries the list handed in, not the
  // manager's own.
  auto changed = co_await manager.change_meeting_context_files(session_id, std::move(change));
  if (changed) (void)sessions::emit_context_files_updated(app, announced);
}

// The candidates no to-do of the list names any more leave the meeting's context files.
core::Task<void> prune_unreferenced_context_files(SessionManager& manager, const std::string& session_id,
                                                  const Paths& candidates, const TodoList& list, const host::AppHandle& app) {
  // References are gathered from the whole list whatever the status, so a completed to-do still
  // keeps its file. Both sides go through target_files_key one path at a time, so paths with equal
  // keys count as the same file. With candidates a.docx and b.docx, and b.docx still named by a
  // to-do, a.docx is the orphan.
  std::set<std::string> referenced;
  for (const auto& todo : list) {
    for (const auto& path : todo.target_files.value_or(Paths{})) referenced.insert(todos::target_files_key({path}));
  }
  Paths orphans;
  for (const auto& path : candidates) {
    if (!referenced.contains(todos::target_files_key({path}))) orphans.push_back(path);
  }
  if (orphans.empty()) co_return;
  // Keeps its own copy of the orphans, as it is applied to the stored record and again to the
  // manager's list. Removal compares the exact path text, and the remaining files keep their
  // order.
  std::function<Paths(const Paths&)> without = [orphans](const Paths& files) {
    Paths out;
    std::copy_if(files.begin(), files.end(), std::back_inserter(out),
                 [&orphans](const auto& file) { return std::find(orphans.begin(), orphans.end(), file) == orphans.end(); });
    return out;
  };
  const auto stored = co_await change_stored_context_files(manager, session_id, without);
  co_await change_active_context_files(manager, app, session_id, without, stored);
}

// Holds what differs between the commands when they save: the source label for the artifact, the
// text before a save error, and the files that may have lost their last to-do. An empty prune list
// skips the search for orphans.
struct Publication {
  std::string source;
  std::string failure_prefix;  // before the save error's rendering
  Paths prune;
};

// Saves the whole list, mirrors it, prunes and tells the current meeting's views; on a failed
// save nothing else happens and the answer is the save error's debug rendering.
core::Task<std::optional<std::string>> save_group_change(SessionManager& manager, const host::AppHandle& app,
                                                         const std::string& session_id, const TodoList& list,
                                                         Publication publication) {
  // Once this succeeds the change stands. The mirror and the events after it are best effort, and
  // their results are dropped.
  auto saved = co_await manager.update_session_todos(session_id, list);
  if (!saved) {
    co_return publication.failure_prefix + sessions::SessionManagerError::storage_error(saved.error()).debug_text();
  }
  auto publish = [&] {
    core::Json payload = core::Json::object();
    payload["todos"] = todos::todo_items_to_json(list);
    return todos::publish_todo_list_artifact(session_id, std::move(payload), app, publication.source);
  };
  (void)co_await manager.runtime().run_blocking(std::move(publish));
  // Works on the changed list, so a binding that was just removed no longer counts as a reference.
  if (!publication.prune.empty()) {
    co_await prune_unreferenced_context_files(manager, session_id, publication.prune, list, app);
  }
  // A change to another meeting is stored and mirrored without this event.
  if (co_await manager.is_current_session(session_id)) (void)todos::emit_todo_list(app, list);
  co_return std::nullopt;
}

Envelope answer(const std::optional<std::string>& failure) {
  return failure ? Envelope::failure(*failure) : Envelope::ok(core::Json());
}

// The pointer leads into the list and holds until the list is reordered or resized. The first of
// duplicate ids is taken, and null means there is none.
IpcTodoItem* first_with_id(TodoList& list, const std::string& id) {
  auto found = std::find_if(list.begin(), list.end(), [&id](const auto& todo) { return todo.id == id; });
  return found == list.end() ? nullptr : &*found;
}

// The detached to-do's group: its spent hint, else its first file's name.
std::string detached_group_key(IpcTodoItem& todo) {
  // The hint is moved out and cleared, so it serves one detach. Without a hint, a to-do bound to
  // /docs/plan.docx goes to the group plan.docx.
  if (todo.spent_hint) {
    auto hint = std::move(*todo.spent_hint);
    todo.spent_hint.reset();
    return hint;
  }
  // The target list must still be set at this point; detach_todo_group_file skips to-dos without
  // one. An empty list gives an empty key.
  const auto& files = *todo.target_files;
  if (files.empty()) return {};
  auto name = todos::path_file_name(files.front());
  // A path that yields no file name is used whole, so its to-dos do not fall into the group with
  // the empty key.
  return name.empty() ? files.front() : name;
}

// Moving and rebinding one pending to-do: the checks, the change, the order and the save.
core::Task<Envelope> change_one_todo(SessionManager& manager, const host::AppHandle& app, const std::string& session_id,
                                     const std::string& todo_id, const std::optional<Paths>& ordered_ids,
                                     std::string source, std::function<void(IpcTodoItem&)> change) {
  auto list = co_await read_todos_or_empty(manager, session_id);
  auto* todo = first_with_id(list, todo_id);
  if (!todo) co_return Envelope::failure(fmt::format("no todo with id {}", todo_id));
  // Copied before the change, which may clear or replace the targets, and later offered for
  // pruning. If this was the last to-do on a.docx, that file leaves the context files; if the
  // to-do is bound to a.docx again, the new list still names it and it stays.
  Paths former = todo->target_files.value_or(Paths{});
  // Checked before the list is touched, so a refusal saves and publishes nothing.
  if (todo->status != todos::TodoStatus::Pending) co_return Envelope::failure(std::string(kOnlyPending));
  change(*todo);
  if (ordered_ids) todos::order_todos_by_ids(list, *ordered_ids);
  Publication publication{std::move(source), {}, std::move(former)};
  auto failed = co_await save_group_change(manager, app, session_id, list, std::move(publication));
  co_return answer(failed);
}

}  // namespace

// The reply counts the to-dos that were bound, and zero is still a success. The parameters are
// taken by value so that they live in the coroutine frame across the awaits.
core::Task<Envelope> attach_file_to_todo_group(AttachFileToTodoGroupParams params, sessions::SessionManagerState& state,
                                               host::AppHandle app) {
  // Held in the coroutine frame until the command returns, so another command that takes this lock
  // cannot come between the read and the save.
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  if (co_await run_executing(manager)) co_return Envelope::failure("Cannot attach a file while a run is executing.");
  const auto& path = params.file_path;
  // A path already in the list, compared as exact text, is not added again, so the function can be
  // applied to both lists without making duplicates.
  std::function<Paths(const Paths&)> with_file = [path](const Paths& files) {
    auto out = files;
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    return out;
  };
  // Done before the to-dos are looked at, so the file is added to the meeting's record even when
  // nothing is bound below.
  const auto stored = co_await change_stored_context_files(manager, params.session_id, with_file);
  auto list = co_await read_todos_or_empty(manager, params.session_id);
  std::size_t bound = 0;
  for (auto& todo : list) {
    // Completed, failed and already bound to-dos keep what they have.
    if (todo.status != todos::TodoStatus::Pending || todo.attribution != todos::TodoAttribution::NeedsFile) continue;
    // A missing group key compares as the empty string, so such a to-do matches a request whose
    // group_key is empty.
    if (todo.group_key.value_or(std::string()) != params.group_key) continue;
    todos::bind_todo_to_file(todo, path);
    ++bound;
  }
  // With nothing bound the list is unchanged and needs no save. The file still joins the active
  // context files below.
  if (bound == 0) {
    core::log::warn("todo_commands",
                    fmt::format("[dev-499] group attach bound nothing: session={} group={} file={}", params.session_id,
                                params.group_key, path));
  } else {
    // Nothing is offered for pruning, because the to-dos bound here were still waiting for a file.
    Publication publication{"group_attach", "Failed to persist todos: ", {}};
    auto failed = co_await save_group_change(manager, app, params.session_id, list, std::move(publication));
    if (failed) co_return Envelope::failure(std::move(*failed));
  }
  co_await change_active_context_files(manager, app, params.session_id, with_file, stored);
  co_return Envelope::ok(core::Json{{"bound", bound}});
}

core::Task<Envelope> detach_todo_group_file(DetachTodoGroupFileParams params, sessions::SessionManagerState& state,
                                            host::AppHandle app) {
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  if (co_await run_executing(manager)) co_return Envelope::failure("Cannot detach a file while a run is executing.");
  auto list = co_await read_todos_or_empty(manager, params.session_id);
  if (params.target_files.empty()) co_return Envelope::failure(std::string(kNothingToDetach));
  // The whole target lists are compared through their keys, so sharing a single file with the
  // request is not what makes a to-do match.
  const auto key = todos::target_files_key(params.target_files);
  std::size_t unbound = 0;
  for (auto& todo : list) {
    if (todo.status != todos::TodoStatus::Pending || !todo.target_files) continue;
    if (todos::target_files_key(*todo.target_files) != key) continue;
    // Must come before target_files is reset, because the key may be taken from the first target
    // file.
    todo.group_key = detached_group_key(todo);
    todo.attribution = todos::TodoAttribution::NeedsFile;
    todo.target_files.reset();
    todo.creates_new_file = false;
    ++unbound;
  }
  // Also reached when the to-do file is unreadable, since that reads as an empty list. Nothing is
  // saved in either case.
  if (unbound == 0) co_return Envelope::failure(std::string(kNothingToDetach));
  // The detached files are candidates for pruning and not removed outright: one that a completed
  // to-do still names stays in the context files.
  Publication publication{"detach", {}, std::move(params.target_files)};
  auto failed = co_await save_group_change(manager, app, params.session_id, list, std::move(publication));
  co_return answer(failed);
}

core::Task<Envelope> move_todo_to_group(MoveTodoToGroupParams params, sessions::SessionManagerState& state,
                                        host::AppHandle app) {
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  if (co_await run_executing(manager)) co_return Envelope::failure("Cannot move a to-do while a run is executing.");
  // Moving to a group also unbinds: the to-do waits for a file again under the new key and gives
  // up its targets or its planned new file. The lambda borrows params, which stays alive because
  // change_one_todo is awaited below.
  std::function<void(IpcTodoItem&)> wait_in_group = [&params](IpcTodoItem& todo) {
    todo.attribution = todos::TodoAttribution::NeedsFile;
    todo.group_key = params.group_key;
    todo.target_files.reset();
    todo.creates_new_file = false;
  };
  std::string source = "regroup";
  co_return co_await change_one_todo(manager, app, params.session_id, params.todo_id, params.ordered_ids, std::move(source),
                                     std::move(wait_in_group));
}

core::Task<Envelope> reorder_todos(ReorderTodosParams params, sessions::SessionManagerState& state, host::AppHandle app) {
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  if (co_await run_executing(manager)) co_return Envelope::failure("Cannot reorder to-dos while a run is executing.");
  // Uses read_todos directly to keep the error. Unlike the other commands, this one saves without
  // first finding a matching to-do, so an empty list would not stop it.
  auto list = co_await read_todos(manager, params.session_id);
  // An unreadable file is never replaced by the empty list it would read as.
  if (!list) co_return Envelope::failure(sessions::SessionManagerError::storage_error(list.error()).message());
  // The status is not looked at, so completed to-dos take part in the ordering as well as pending
  // ones.
  todos::order_todos_by_ids(*list, params.ordered_ids);
  // A new order leaves the targets alone, so no file can lose its last reference and the prune
  // list stays empty.
  Publication publication{"reorder", {}, {}};
  auto failed = co_await save_group_change(manager, app, params.session_id, *list, std::move(publication));
  co_return answer(failed);
}

core::Task<Envelope> rebind_todo(RebindTodoParams params, sessions::SessionManagerState& state, host::AppHandle app) {
  auto guard = co_await todos::acquire_todo_command_lock();
  auto& manager = *state.manager;
  if (co_await run_executing(manager)) co_return Envelope::failure("Cannot move a to-do while a run is executing.");
  // Binds the to-do straight to another file, without a wait in a group between. change_one_todo
  // supplies the rest: the pending check, the optional new order in the same save, and the pruning
  // of files the to-do had before.
  std::function<void(IpcTodoItem&)> bind = [&params](IpcTodoItem& todo) {
    todos::bind_todo_to_file(todo, params.target_file);
  };
  std::string source = "rebind";
  co_return co_await change_one_todo(manager, app, params.session_id, params.todo_id, params.ordered_ids,
                                     std::move(source), std::move(bind));
}

}  // namespace quorvil::todo_commands
