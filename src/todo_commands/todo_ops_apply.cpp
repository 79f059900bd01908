/*
 * Applies a batch of list operations, given as text, to one meeting's to-dos. apply_todo_ops
 * parses the text, takes the to-do lock and then the meeting's write lock, and lets
 * load_artifact_base find the list to work on. Repeated ids go to migrate_repeated_ids, which
 * stores a renumbered list and still refuses the batch. Otherwise the operations run on a list in
 * memory, and write_batch writes the artifact first and the session files second. StoredTodos
 * shares one read of the file between these steps, so they judge the same state.
 */
#include "todo_commands/todo_ops_apply.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "artifacts/artifact_store.h"
#include "meeting_vocabulary/vocabulary_retention.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "todo_commands/todo_ops_batch.h"
#include "todos/todo_changes.h"
#include "todos/todo_events.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_lock.h"
#include "todos/todo_ops.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

using todos::IpcTodoItem;
using List = std::vector<IpcTodoItem>;
using Kind = TodoOpsError::Kind;
using Outcome = std::expected<std::size_t, TodoOpsError>;

std::mutex g_hook_mutex;
std::function<void()> g_before_lock_hook;

// The hook is copied under the mutex and called after its release, so a hook that itself sets a
// new one cannot deadlock, and a slow one does not block the setter.
void run_before_lock_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_before_lock_hook;
  }
  if (hook) hook();
}

std::unexpected<TodoOpsError> refuse(Kind kind, std::string message) {
  return std::unexpected(TodoOpsError{kind, std::move(message)});
}

void print_error_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

std::vector<std::string> ids_of(const List& list) {
  std::vector<std::string> ids;
  ids.reserve(list.size());
  for (const auto& todo : list) ids.push_back(todo.id);
  return ids;
}

core::Json todo_ops_payload(const List& list) {
  core::Json payload = core::Json::object();
  payload["todos"] = todos::todo_items_to_json(list);
  return payload;
}

// What the artifact store holds of the meeting's list, read once per batch: the list and the
// current version it came from, which the batch's own version supersedes.
struct ArtifactBase {
  List list;
  std::optional<artifacts::Artifact> current;

  // The current version's payload; an empty object without one.
  const core::Json& payload() const {
    // A static object, because the returned reference is used beyond the call; a local one would
    // dangle.
    static const core::Json none = core::Json::object();
    return current ? current->payload : none;
  }
};

template <class F>
auto blocking(sessions::SessionManager& manager, F work) -> core::Task<std::invoke_result_t<F>> {
  // The work is moved into this coroutine's frame and so lives until the blocking call is done.
  // What it captured by reference belongs to the caller, who must await the task.
  co_return co_await manager.runtime().run_blocking(std::move(work));
}

core::Task<storage::StorageResult<List>> read_stored(sessions::SessionManager& manager, const std::string& session_id) {
  auto read = [&] { return todos::read_session_todos(manager.store(), session_id); };
  co_return co_await blocking(manager, std::move(read));
}

// data/todos.json as the batch reads it: once, under the meeting's write lock, at the first
// step that needs it; every later step gets that same read.
class StoredTodos {
 public:
  StoredTodos(sessions::SessionManager& manager, const std::string& session_id)
      : m_manager(manager), m_session_id(session_id) {}

  core::Task<const storage::StorageResult<List>*> get() {
    // A failed read is kept as well, so a later step gets the same error and not a second try. The
    // pointer leads into this object and holds as long as the object does.
    if (!m_read) m_read = co_await read_stored(m_manager, m_session_id);
    co_return &*m_read;
  }

 private:
  sessions::SessionManager& m_manager;
  const std::string& m_session_id;
  std::optional<storage::StorageResult<List>> m_read;
};

// The new version over the current one the batch read (none: the first version); the
// artifact written, or none.
core::Task<std::optional<artifacts::Artifact>> publish(sessions::SessionManager& manager, const host::AppHandle& app,
                                                       const std::string& session_id, core::Json payload,
                                                       std::string_view source,
                                                       std::optional<artifacts::Artifact> current) {
  auto write = [&] {
    return todos::publish_todo_list_artifact(session_id, std::move(payload), app, source, std::move(current));
  };
  co_return co_await blocking(manager, std::move(write));
}

// Steps up to the base list: the artifact store listed, the current list artifact chosen and
// read. A meeting whose stored to-dos never reached an artifact gets them published first, so
// that the batch cannot drop them.
core::Task<std::expected<ArtifactBase, TodoOpsError>> load_artifact_base(sessions::SessionManager& manager,
                                                                          const host::AppHandle& app,
                                                                          const std::string& session_id,
                                                                          StoredTodos& stored_todos) {
  auto list = [] { return artifacts::list_artifacts(storage::account_artifacts_dir()); };
  auto listing = co_await blocking(manager, std::move(list));
  if (!listing) co_return refuse(Kind::NotApplied, "the artifact store could not be read: " + listing.error().display());
  artifacts::Artifact* current = nullptr;
  for (auto& artifact : listing->artifacts) {
    if (artifact.workspace_id != session_id || artifact.type != artifacts::ArtifactType::TodoList) continue;
    // On equal versions the later entry wins: from versions 3, 5, 5 the second 5 is taken. The
    // pointer leads into the listing, which is not changed before the move below.
    if (!current || artifact.version >= current->version) current = &artifact;
  }
  for (const auto& unreadable : listing->unreadable) {
    // Refused even when a readable version was found, since the unreadable one may be newer and
    // the batch would then build on an outdated list.
    if (unreadable.workspace_id == session_id && unreadable.type == artifacts::ArtifactType::TodoList) {
      co_return refuse(Kind::NotApplied, "this session's to-do list could not be read from disk; refusing to change it");
    }
  }
  if (current) {
    auto list = todos::parse_todo_list_payload(current->payload);
    if (!list) {
      co_return refuse(Kind::NotApplied,
                       "this session's to-do list artifact holds no readable list; refusing to change it");
    }
    co_return ArtifactBase{std::move(*list), std::move(*current)};
  }
  const auto& stored = *co_await stored_todos.get();
  if (!stored) {
    co_return refuse(Kind::NotApplied, fmt::format("this session's to-do file could not be read ({}); refusing to "
                                                   "change it", stored.error().message()));
  }
  // With no to-dos in the file either, the batch starts from an empty list, and its own write
  // becomes the first version.
  if (stored->empty()) co_return ArtifactBase{};
  auto first = co_await publish(manager, app, session_id, todo_ops_payload(*stored), "todo_ops", std::nullopt);
  if (!first) co_return refuse(Kind::NotApplied, "the to-do list artifact could not be written; nothing was changed");
  co_return ArtifactBase{*stored, std::move(*first)};
}

bool has_repeated_todo_ids(const List& list) {
  std::set<std::string_view> seen;
  for (const auto& todo : list) {
    if (!seen.insert(todo.id).second) return true;
  }
  return false;
}

// The first element of each id keeps it; a repeat gets "t{}" with the next free number.
core::Json make_todo_ids_unique(core::Json raw, std::uint64_t counter) {
  // Two passes, because a new number must also clear the ids that come later in the array. With a
  // counter of 1 and the ids t1, t2, t1, read as the numbers 1, 2 and 1, the first pass raises the
  // counter to 3 and the second renames the last element to t3.
  std::set<std::string> collected;
  for (const auto& element : raw) {
    if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
    const auto id = element["id"].get<std::string>();
    if (auto number = todos::todo_id_number(id); number && *number >= counter) counter = *number + 1;
    collected.insert(id);
  }
  std::set<std::string> met;
  for (auto& element : raw) {
    if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
    const auto id = element["id"].get<std::string>();
    if (met.insert(id).second) continue;
    std::string fresh;
    do {
      fresh = fmt::format("t{}", counter++);
    } while (collected.contains(fresh) || met.contains(fresh));
    element["id"] = fresh;
    met.insert(fresh);
  }
  return raw;
}

// The list the agent saw held repeated ids: they are made unique and stored, and the batch is
// refused so that the agent reads the renumbered list.
core::Task<Outcome> migrate_repeated_ids(sessions::SessionManager& manager, const host::AppHandle& app,
                                         const std::string& session_id, ArtifactBase base, StoredTodos& stored_todos) {
  const auto counter = next_todo_id_number(base.list, base.payload().value("nextTodoId", core::Json()));
  // Taken from the raw payload, not from the parsed list, so that rows which did not read as
  // to-dos are carried into the renumbered payload.
  const auto& todos_value = base.payload().contains("todos") ? base.payload()["todos"] : core::Json();
  core::Json payload = core::Json::object();
  payload["todos"] = make_todo_ids_unique(todos_value.is_array() ? todos_value : core::Json::array(), counter);
  // The parse and the file read below both come before the first write, so a refusal by either
  // leaves the stores as they were.
  auto renumbered = todos::parse_todo_list_payload(payload);
  if (!renumbered) {
    co_return refuse(Kind::NotApplied, "this session's to-do list holds repeated ids and could not be read back after "
                                       "renaming them; refusing to change it");
  }
  const auto& stored = *co_await stored_todos.get();
  if (!stored) {
    co_return refuse(Kind::NotApplied, fmt::format("this session's to-do file could not be read ({}); refusing to "
                                                   "renumber its ids", stored.error().message()));
  }
  if (!co_await publish(manager, app, session_id, payload, "todo_ops_id_migration", std::move(base.current))) {
    co_return refuse(Kind::NotApplied,
                     "this session's to-do list holds repeated ids and they could not be made unique; refusing to "
                     "change it");
  }
  // `base.current` was moved into the publish, but `base.list` still holds the ids from before the
  // renaming, which the overlay gets as its third argument.
  auto migrated = todos::overlay_execution_state(std::move(*renumbered), *stored, ids_of(base.list));
  auto saved = co_await manager.update_session_todos_locked(session_id, migrated);
  if (!saved) {
    print_error_line(fmt::format("[todo_ops] id migration reached the artifact for {} but not the session files",
                                 session_id));
    co_return refuse(Kind::PartlyApplied, "this session's to-do list held repeated ids; they were made unique but the "
                                          "session files could not be fully updated - reopen the session if the "
                                          "list looks wrong");
  }
  if (co_await manager.is_current_session(session_id)) (void)todos::emit_todo_list(app, migrated);
  co_return refuse(Kind::Rejected, "this session's to-do list held repeated ids, so the ids you were shown were "
                                   "ambiguous; they have been made unique - re-read the list and re-emit");
}

// The rows of the payload's array that did not read as to-dos.
std::size_t dropped_rows(const ArtifactBase& base) {
  const auto& payload = base.payload();
  if (!payload.is_object() || !payload.contains("todos")) return 0;
  const auto& rows = payload["todos"];
  // For 5 rows of which 4 were read the answer is 1; the size test keeps the unsigned subtraction
  // from wrapping.
  return rows.is_array() && rows.size() > base.list.size() ? rows.size() - base.list.size() : 0;
}

// The stored list without the later to-dos of an id met earlier: the list itself when it
// repeats none, else a copy in `kept`.
const List& first_of_each_id(const List& stored, List& kept) {
  if (!has_repeated_todo_ids(stored)) return stored;
  // The result refers to one of the two arguments, so both must outlive it, and `kept` must come
  // in empty. For t1, t2, t1 it holds the first t1 and t2. The views point into `stored`, because
  // growing `kept` would move its strings.
  std::set<std::string_view> seen;
  for (const auto& todo : stored) {
    if (seen.insert(todo.id).second) kept.push_back(todo);
  }
  return kept;
}

// Steps after the operations: the stored run state carried over, the artifact, then the files.
// `stored` is the whole stored list, repeated ids included.
core::Task<Outcome> write_batch(sessions::SessionManager& manager, const host::AppHandle& app,
                                const std::string& session_id, std::optional<artifacts::Artifact> current,
                                const List& stored, AppliedTodoOps applied, std::size_t op_count) {
  for (const auto& todo : stored) {
    // Checked before the first write. With t2 executing in the file, a batch that changes t2 is
    // refused, while one that changes only t3 goes on.
    if (todo.status == todos::TodoStatus::Executing && applied.changed_ids.contains(todo.id)) {
      co_return refuse(Kind::Rejected, "a to-do this batch changes started executing while the reply was being "
                                       "written; nothing was applied - re-read the list and re-emit");
    }
  }
  const auto working_ids = ids_of(applied.list);
  // `applied.list` is copied, not moved, because the loop below still reads the batch's status
  // edits from it.
  auto list = todos::overlay_execution_state(applied.list, stored, working_ids);
  // The overlay carries the stored run state over the batch's list, so a to-do the batch set to
  // skipped could fall back to pending. The four run fields are therefore copied again for the ids
  // whose status was edited.
  for (const auto& id : applied.status_edit_ids) {
    auto edit = std::find_if(applied.list.begin(), applied.list.end(), [&id](const auto& t) { return t.id == id; });
    auto target = std::find_if(list.begin(), list.end(), [&id](const auto& t) { return t.id == id; });
    if (edit == applied.list.end() || target == list.end()) continue;
    target->status = edit->status;
    target->completed_at = edit->completed_at;
    target->response = edit->response;
    target->error = edit->error;
  }
  auto new_payload = todo_ops_payload(list);
  // The artifact goes first: a failure here comes before the files are touched and answers
  // NotApplied, while a failure of the file write after it answers PartlyApplied, since the
  // artifact is new by then.
  if (!co_await publish(manager, app, session_id, std::move(new_payload), "todo_ops", std::move(current))) {
    co_return refuse(Kind::NotApplied, "the to-do list artifact could not be written; nothing was changed");
  }
  auto saved = co_await manager.update_session_todos_locked(session_id, list);
  if (!saved) {
    print_error_line(fmt::format("[todo_ops] applied to the artifact for {} but the session files could not be "
                                 "written ({})", session_id, saved.error().message()));
    co_return refuse(Kind::PartlyApplied, "the to-do list was updated but the session files could not be written - "
                                          "reopen the session if the list looks wrong");
  }
  std::unordered_map<std::string_view, const IpcTodoItem*> stored_by_id;
  // For a repeated id emplace keeps the first to-do, the same one first_of_each_id chose for the
  // overlay.
  for (const auto& todo : stored) stored_by_id.emplace(todo.id, &todo);
  for (const auto& todo : list) {
    const auto before = stored_by_id.find(todo.id);
    // An unchanged description changes no spelling.
    if (before == stored_by_id.end() || before->second->description == todo.description) continue;
    // Runs after both writes, so that nothing is published for a change that was not saved. A
    // to-do new in this batch has no old description and never gets here.
    meeting_vocabulary::publish_with_vocabulary_retention(app, session_id, memory::MeetingSection::Todo, todo.id,
                                                          before->second->description, todo.description);
  }
  if (co_await manager.is_current_session(session_id)) (void)todos::emit_todo_list(app, list);
  // The count of operations given, not of to-dos changed: 3 operations on one to-do answer 3.
  co_return op_count;
}

}  // namespace

void set_todo_ops_before_lock_hook(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_before_lock_hook = std::move(hook);
}

core::Task<std::vector<std::string>> session_attached_files(sessions::SessionManager& manager, std::string session_id) {
  if (co_await manager.is_current_session(session_id)) {
    auto held = co_await manager.current_context_files();
    if (!held.empty()) co_return held;
  }
  auto load = [&] { return storage::load_session_metadata(manager.store(), session_id); };
  auto record = co_await blocking(manager, std::move(load));
  // A record that cannot be loaded gives an empty list, the same answer as for a meeting without
  // files.
  co_return record ? std::move(record->context_files) : std::vector<std::string>{};
}

core::Task<Outcome> apply_todo_ops(sessions::SessionManager& manager, host::AppHandle app, std::string session_id,
                                   std::string ops_text, std::vector<todos::TodoGroupSignature> expected) {
  // Parsed before the locks, so malformed text is refused without waiting and without touching the
  // stores.
  auto ops = todos::parse_todo_ops(ops_text);
  if (!ops) {
    co_return refuse(Kind::Rejected,
                     fmt::format("the todo_ops block was not a valid operations array ({})", ops.error().message));
  }
  // The to-do lock is taken before the meeting's write lock, and both are held until the answer;
  // code that needs both must keep this order.
  auto guard = co_await todos::acquire_todo_command_lock();
  const auto attached = co_await session_attached_files(manager, session_id);
  run_before_lock_hook();
  // The meeting's write lock is held from before the batch reads its stores to its last write,
  // so that no agent run marks a to-do executing between the read and the write.
  auto files = co_await manager.session_files_lock().lock();
  StoredTodos stored_todos(manager, session_id);
  auto base = co_await load_artifact_base(manager, app, session_id, stored_todos);
  if (!base) co_return std::unexpected(base.error());
  // Comes before the row and signature checks, so a list with repeated ids goes to the renumbering
  // whatever those checks would say.
  if (has_repeated_todo_ids(base->list)) {
    co_return co_await migrate_repeated_ids(manager, app, session_id, std::move(*base), stored_todos);
  }
  // The new payload is built from the parsed list alone, so writing it would delete the rows that
  // did not read.
  if (const auto dropped = dropped_rows(*base)) {
    co_return refuse(Kind::NotApplied, fmt::format("this session's to-do list holds {} row(s) this version cannot "
                                                   "read; refusing to change it", dropped));
  }
  if (todos::group_signatures_differ(todos::todo_group_signatures(attached, base->list), expected)) {
    co_return refuse(Kind::Rejected, "the to-do list changed while the reply was being written, so its group tokens "
                                     "may no longer mean what they did; nothing was applied - re-read the list and "
                                     "re-emit");
  }
  auto next_id = next_todo_id_number(base->list, base->payload().value("nextTodoId", core::Json()));
  const auto& stored = *co_await stored_todos.get();
  if (!stored) {
    co_return refuse(Kind::NotApplied, fmt::format("this session's to-do file could not be read ({}); refusing to "
                                                   "change it", stored.error().message()));
  }
  List kept;
  const auto base_ids = ids_of(base->list);
  auto list = todos::overlay_execution_state(std::move(base->list), first_of_each_id(*stored, kept), base_ids);
  // An empty array is refused only now, so it too passes through the checks above and can set off
  // the renumbering of repeated ids.
  if (ops->empty()) co_return refuse(Kind::Rejected, "the todo_ops block held no operations");
  const auto groups = todos::build_todo_groups(attached, list);
  // Works on the list in memory; when the operations are refused, nothing of their result has been
  // written.
  auto applied = apply_ops_to_list(std::move(list), *ops, groups, attached, next_id);
  if (!applied) co_return refuse(Kind::Rejected, applied.error().message);
  // The whole stored list goes along, not the one without repeats, so that an executing to-do is
  // also found when it is a later repeat of its id.
  co_return co_await write_batch(manager, app, session_id, std::move(base->current), *stored, std::move(*applied),
                                 ops->size());
}

}  // namespace quorvil::todo_commands
