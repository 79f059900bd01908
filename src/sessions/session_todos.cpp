// The session manager's to-do changes: the user's additions, edits, removals and skips, and
// the status of a to-do an agent run works on.
#include <algorithm>

#include "core/clock.h"
#include "core/utc_stamp.h"
#include "sessions/session_manager.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {
namespace {

// The held records are written from items; one that does not read back is left out.
std::vector<todos::IpcTodoItem> held_items(const std::vector<core::Json>& records) {
  std::vector<todos::IpcTodoItem> items;
  items.reserve(records.size());
  for (const auto& record : records) {
    if (auto item = todos::todo_item_from_json(record)) items.push_back(std::move(*item));
  }
  return items;
}

std::vector<core::Json> held_records(const std::vector<todos::IpcTodoItem>& items) {
  std::vector<core::Json> records;
  records.reserve(items.size());
  for (const auto& item : items) records.push_back(todos::todo_item_to_json(item));
  return records;
}

}  // namespace

core::Task<std::vector<todos::IpcTodoItem>> SessionManager::current_todo_list_snapshot() {
  auto guard = co_await m_todos.lock.read();
  co_return held_items(m_todos.value);
}

core::Task<ManagerResult<std::vector<todos::IpcTodoItem>>> SessionManager::append_current_todo(std::string session_id,
                                                                                              todos::IpcTodoItem todo) {
  auto files = co_await m_session_files_lock.lock();
  auto list = co_await m_todos.lock.write();
  if (!co_await is_current_session(session_id)) {
    co_return std::unexpected(SessionManagerError::session_not_active(session_id));
  }
  auto load = [this, &session_id] { return todos::read_session_todos(m_store, session_id); };
  auto read = co_await blocking(std::move(load));
  if (!read) co_return std::unexpected(SessionManagerError::storage_error(read.error()));
  read->push_back(std::move(todo));
  auto save = [this, &session_id, &read] { return todos::save_todos(m_store, session_id, *read); };
  auto saved = co_await blocking(std::move(save));
  if (!saved) co_return std::unexpected(SessionManagerError::storage_error(saved.error()));
  m_todos.value = held_records(*read);
  co_return std::move(*read);
}

core::Task<ManagerResult<SessionManager::EditedTodo>> SessionManager::edit_current_todo(std::string todo_id,
                                                                                       todos::TodoFieldChanges changes) {
  {
    auto files = co_await m_session_files_lock.lock();
    auto list = co_await m_todos.lock.write();
    auto items = held_items(m_todos.value);
    auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == todo_id; });
    if (found != items.end()) {
      todos::apply_todo_updates(*found, changes);
      EditedTodo edited{*found, std::nullopt};
      {
        auto id = co_await m_current_id.lock.read();
        edited.session_id = m_current_id.value;
      }
      if (edited.session_id) {
        auto save = [this, &edited, &items] { return todos::save_todos(m_store, *edited.session_id, items); };
        auto saved = co_await blocking(std::move(save));
        if (!saved) co_return std::unexpected(SessionManagerError::storage_error(saved.error()));
      }
      m_todos.value = held_records(items);
      co_return edited;
    }
  }
  auto current = co_await current_session_id();
  if (!current) co_return std::unexpected(SessionManagerError::todo_not_found(todo_id));
  auto edited = co_await update_todo_fields(*current, std::move(todo_id), std::move(changes));
  if (!edited) co_return std::unexpected(edited.error());
  co_return EditedTodo{std::move(*edited), std::move(current)};
}

core::Task<ManagerResult<std::optional<std::string>>> SessionManager::change_held_todos(
    std::string todo_id, std::function<bool(std::vector<todos::IpcTodoItem>&)> change) {
  auto files = co_await m_session_files_lock.lock();
  auto list = co_await m_todos.lock.write();
  auto items = held_items(m_todos.value);
  if (!change(items)) co_return std::unexpected(SessionManagerError::todo_not_found(todo_id));
  std::optional<std::string> session_id;
  {
    auto id = co_await m_current_id.lock.read();
    session_id = m_current_id.value;
  }
  if (session_id) {
    auto save = [this, &session_id, &items] { return todos::save_todos(m_store, *session_id, items); };
    auto saved = co_await blocking(std::move(save));
    if (!saved) co_return std::unexpected(SessionManagerError::storage_error(saved.error()));
  }
  m_todos.value = held_records(items);
  co_return session_id;
}

core::Task<ManagerResult<std::optional<std::string>>> SessionManager::remove_current_todo(std::string todo_id) {
  co_return co_await change_held_todos(todo_id, [&todo_id](std::vector<todos::IpcTodoItem>& items) {
    return std::erase_if(items, [&todo_id](const auto& item) { return item.id == todo_id; }) > 0;
  });
}

core::Task<ManagerResult<std::optional<std::string>>> SessionManager::clear_current_todos() {
  // Named first: GCC 12 copies a braced temporary written inside a co_await expression bytewise.
  std::string every_todo;
  co_return co_await change_held_todos(std::move(every_todo), [](std::vector<todos::IpcTodoItem>& items) {
    items.clear();
    return true;
  });
}

core::Task<ManagerResult<todos::IpcTodoItem>> SessionManager::change_stored_todo(
    std::string session_id, std::string todo_id, std::function<void(todos::IpcTodoItem&)> change) {
  auto files = co_await m_session_files_lock.lock();
  auto load = [this, &session_id] { return todos::read_session_todos(m_store, session_id); };
  auto read = co_await blocking(std::move(load));
  if (!read) co_return std::unexpected(SessionManagerError::storage_error(read.error()));
  auto& items = *read;
  auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == todo_id; });
  if (found == items.end()) co_return std::unexpected(SessionManagerError::todo_not_found(todo_id));
  change(*found);
  todos::IpcTodoItem changed = *found;
  auto save = [this, &session_id, &items] { return todos::save_todos(m_store, session_id, items); };
  auto saved = co_await blocking(std::move(save));
  if (!saved) co_return std::unexpected(SessionManagerError::storage_error(saved.error()));
  if (co_await is_current_session(session_id)) {
    auto list = co_await m_todos.lock.write();
    m_todos.value = held_records(items);
  }
  co_return changed;
}

core::Task<ManagerResult<void>> SessionManager::set_todo_status(std::string session_id, std::string todo_id,
                                                                todos::TodoStatus status, std::optional<std::string> error) {
  auto changed = co_await change_stored_todo(std::move(session_id), std::move(todo_id), [&](todos::IpcTodoItem& todo) {
    todo.status = status;
    todo.error = error;
    if (status == todos::TodoStatus::Completed) todo.completed_at = core::format_utc_stamp(core::now_utc());
  });
  if (!changed) co_return std::unexpected(changed.error());
  co_return ManagerResult<void>{};
}

core::Task<ManagerResult<todos::IpcTodoItem>> SessionManager::update_todo_fields(std::string session_id,
                                                                                 std::string todo_id,
                                                                                 todos::TodoFieldChanges changes) {
  co_return co_await change_stored_todo(std::move(session_id), std::move(todo_id),
                                        [&changes](todos::IpcTodoItem& todo) { todos::apply_todo_updates(todo, changes); });
}

core::Task<ManagerResult<todos::IpcTodoItem>> SessionManager::reset_todo_outcome(std::string session_id,
                                                                                 std::string todo_id,
                                                                                 todos::TodoStatus status,
                                                                                 std::optional<std::string> error) {
  co_return co_await change_stored_todo(std::move(session_id), std::move(todo_id), [&](todos::IpcTodoItem& todo) {
    todo.status = status;
    todo.error = error;
    todo.response.reset();
    todo.completed_at.reset();
  });
}

}  // namespace quorvil::sessions
