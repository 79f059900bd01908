/*
 * Appends one edit to the meeting's stored list on a blocking worker, then offers the same record
 * to the manager's in-memory list, and sends edit events that carry a record in the same JSON
 * form. Storing is a read, an append and a rewrite of the whole list, so it happens with the
 * file-edit lock held.
 */
#include "sessions/edited_file_recording.h"

#include <nlohmann/json.hpp>

namespace quorvil::sessions {

core::Task<storage::StorageStatus> record_edited_file_for_session(SessionManager& manager, storage::StorageRoot storage,
                                                         std::string session_id, EditedFile record) {
  auto file_edit = co_await manager.file_edit_lock().lock();
  // The lambda borrows the coroutine's parameters by reference, which holds because the work is
  // awaited before they go out of scope.
  storage::StorageStatus stored = co_await manager.runtime().run_blocking([&]() -> storage::StorageStatus {
    auto records = load_edited_files(storage, session_id);
    if (!records) return std::unexpected(records.error());
    records->push_back(record);
    return save_edited_files(storage, session_id, *records);
  });
  co_await manager.append_active_edited_file(session_id, edited_file_to_json(record));
  co_return stored;
}

core::Status emit_file_edited(const host::AppHandle& app, const EditedFile& record) {
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all("file:edited", edited_file_to_json(record));
}

core::Status emit_run_file_edited(const host::AppHandle& app, std::string run_id, std::string session_id,
                                  const EditedFile& record) {
  if (!app.shell) return core::fail("no shell to emit to");
  core::Json payload = core::Json::object();
  payload["runId"] = std::move(run_id);
  payload["sessionId"] = std::move(session_id);
  payload["file"] = edited_file_to_json(record);
  return app.shell->emit_all("run:file_edited", payload);
}

}  // namespace quorvil::sessions
