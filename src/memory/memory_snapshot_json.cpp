/*
 * Turns the memory snapshot into the JSON the front end reads and sends the event that announces a
 * change. Absent values are written as null, so every key is present in each answer and the front
 * end need not tell a missing key from an empty one.
 */
#include "memory/memory_snapshot_json.h"

namespace quorvil::memory {

core::Json addition_notice_to_json(const AdditionNotice& notice) {
  core::Json out = core::Json::object();
  out["id"] = notice.id;
  out["terms"] = notice.terms;
  out["sessionId"] = notice.session_id ? core::Json(*notice.session_id) : core::Json(nullptr);
  return out;
}

core::Json memory_snapshot_to_json(const MemorySnapshot& snapshot) {
  core::Json out = core::Json::object();
  out["accountId"] = snapshot.account_id ? core::Json(*snapshot.account_id) : core::Json(nullptr);
  out["enabled"] = snapshot.enabled;
  core::Json entries = core::Json::array();
  for (const auto& entry : snapshot.entries) entries.push_back(to_json(entry));
  out["entries"] = std::move(entries);
  out["notice"] = snapshot.notice ? addition_notice_to_json(*snapshot.notice) : core::Json(nullptr);
  out["warning"] = snapshot.warning ? core::Json(memory_issue_spelling(*snapshot.warning)) : core::Json(nullptr);
  out["revision"] = snapshot.revision;
  out["canUndo"] = snapshot.can_undo;
  out["usedCount"] = snapshot.used_count;
  return out;
}

// A failure to read the memory passes on as the error; only a snapshot that was read is turned
// into JSON.
core::Result<core::Json> get_memory_settings() {
  auto snapshot = read_account_memory();
  if (!snapshot) return std::unexpected(snapshot.error());
  return memory_snapshot_to_json(*snapshot);
}

void emit_memory_updated(host::AppHandle app, std::optional<std::int64_t> account_id) {
  // An app handle without a shell has no windows to tell, so the event is dropped without an
  // error.
  if (!app.shell) return;
  core::Json payload = core::Json::object();
  payload["accountId"] = account_id ? core::Json(*account_id) : core::Json(nullptr);
  (void)app.shell->emit_all("memory:updated", payload);
}

}  // namespace quorvil::memory
