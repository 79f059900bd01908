/*
 * Runs one undo for the current meeting, from the business guard to the restore event. The account
 * guard, the run gate and the file-edit lock are taken in that order, and the undo then runs as a
 * callback inside the manager's change of its current meeting. The callback reports in two ways:
 * it returns the remaining records for the manager's list, and it leaves the storage result in
 * `undone` for this function.
 */
#include "sessions/file_undo_command.h"

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/business_guard.h"
#include "host/check_seam.h"
#include "sessions/edited_file_undo.h"
#include "sessions/run_gate.h"
#include "sessions/session_manager_error.h"
#include "storage/account_switch_lock.h"

namespace quorvil::sessions {
core::Task<core::Status> undo_file_edit(std::string file_id, std::string file_path, std::string backup_path,
                                        SessionManagerState& state, host::AppHandle app) {
  if (auto refusal = host::guard_business_action()) co_return core::fail(std::move(*refusal));
  auto account = co_await storage::acquire_account_switch_read_guard();
  auto& manager = *state.manager;
  const auto no_session = [] { return core::fail(SessionManagerError::no_active_session().message()); };
  auto current = co_await manager.current_session_id();
  if (!current) co_return no_session();
  const std::string session_id = *current;
  // What watches the run sees every undo, before the meeting's run gate is asked.
  host::check_seam().observe_file_undo(session_id);
  auto gate = check_session_run_idle(session_id, std::move(account));
  if (!gate) co_return std::unexpected(std::move(gate.error()));

  auto file_edit = co_await manager.file_edit_lock().lock();
  // Empty until the callback has run, so `was_current` must be tested before this is dereferenced.
  std::optional<storage::StorageStatus> undone;
  std::function<std::optional<std::vector<core::Json>>()> undo = [&]() -> std::optional<std::vector<core::Json>> {
    auto outcome = undo_edited_file(manager.store(), session_id, file_id, file_path, backup_path);
    if (!outcome) {
      undone = std::unexpected(outcome.error());
      return std::nullopt;
    }
    undone = storage::StorageStatus{};
    std::vector<core::Json> kept;
    for (const auto& record : outcome->kept) kept.push_back(edited_file_to_json(record));
    return kept;
  };
  // The meeting may have changed during the awaits above, so the id read earlier is passed along
  // and the answer is checked.
  const bool was_current = co_await manager.change_edited_files_of_current(session_id, std::move(undo));
  if (!was_current) co_return no_session();
  if (!*undone) co_return core::fail(SessionManagerError::storage_error(undone->error()).message());

  // The file is already restored here, so a closed window or a failed send does not turn the undo
  // into a failure.
  if (app.shell && app.shell->window_exists("chatbot")) {
    (void)app.shell->emit_to("chatbot", kFileRestoredEvent, core::Json(file_id));
  }
  co_return core::ok();
}

}  // namespace quorvil::sessions
