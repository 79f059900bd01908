// What a successful to-do execution leaves behind: for each changed target an artifact of its
// snapshot and of its change, one artifact of the execution, an edit record (undoable) for
// each target that changed, each new file and each output file the agent reported, and the
// agent's answer as the to-do's response. A failure to write any of these never changes the
// outcome, except an edit record that cannot be stored, which is logged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "storage/storage_root.h"
#include "todo_commands/target_backups.h"

namespace quorvil::todo_commands {

struct ExecutionContext {
  sessions::SessionManager* manager = nullptr;
  host::AppHandle app;
  storage::StorageRoot storage = storage::StorageRoot::active_account({});
  std::string session_id;
  std::string todo_id;
  std::optional<std::string> run_id;
  std::string output_dir;
  std::string backup_dir;
  std::vector<std::string> staged_targets;
  std::vector<TargetBackup> backups;
};

// Some("…") or None, as the console lines show optional values.
std::string debug_form(const std::optional<std::string>& value);

// Copies a file for an artifact unless `to` is already that file; refuses a source that is
// not a regular file ("Artifact source must be a regular file").
core::Status copy_artifact_source(const std::string& from, const std::string& to);

core::Task<void> record_execution_success(const ExecutionContext& context, std::string reply);

}  // namespace quorvil::todo_commands
