// Recording a file the agent changed for a meeting: appended to the stored list and, for the
// active meeting, to its in-memory list, and announced while a run goes on.
#pragma once

#include <string>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/edited_files.h"
#include "sessions/session_manager.h"
#include "storage/storage_error.h"

namespace quorvil::sessions {

// Under the manager's file-edit lock. A failure to store the record is returned: an edit whose
// record is lost could not be undone. When the stored list cannot be read it is left as it is
// (its records are not dropped) and only the in-memory list of the active meeting gains the
// record.
core::Task<storage::StorageStatus> record_edited_file_for_session(SessionManager& manager, storage::StorageRoot storage,
                                                         std::string session_id, EditedFile record);

// "file:edited" with the record to every web view.
core::Status emit_file_edited(const host::AppHandle& app, const EditedFile& record);

// "run:file_edited" {runId, sessionId, file} to every web view.
core::Status emit_run_file_edited(const host::AppHandle& app, std::string run_id, std::string session_id,
                                  const EditedFile& record);

}  // namespace quorvil::sessions
