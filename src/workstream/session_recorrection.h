// A finished meeting corrected again as a whole (`recorrect_session`), typically after the
// user attached more files: the transcript corrected against the meeting's files by a model,
// the new notes carried into its to-dos and human-only action items, the to-dos that wait for
// a document attached to the new files, the summary brought in line, the files recorded as
// used, and one "correction:applied" event with the outcome. The meeting shows "processing"
// meanwhile; failures after the correction are recorded and the run goes on, the last one
// answered.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_root.h"

namespace quorvil::workstream {

inline constexpr std::string_view kRecorrectSessionNotFound = "session not found: ";
inline constexpr std::string_view kCouldNotReadContextFiles = "Could not read context files: ";
inline constexpr std::string_view kCouldNotSaveContextFiles = "Could not save context files: ";
inline constexpr std::string_view kCouldNotReloadContextFiles = "Could not reload context files: ";
inline constexpr std::string_view kFailedToPersistCorrectedTodos = "Failed to persist corrected todos: ";
inline constexpr std::string_view kFailedToPersistCorrectedItems = "Failed to persist corrected human-only items: ";
inline constexpr std::string_view kCouldNotSaveCorrectionStatus = "Could not save context-file correction status";
inline constexpr std::string_view kCorrectionNotesSource = "correction_notes";

struct RecorrectionRun {
  storage::StorageRoot root;
  std::string session_id;
  std::vector<std::string> new_context_paths;  // the files just attached, may be empty
  // The command's account-switch hold, shared by the model jobs' agent turns.
  std::shared_ptr<const storage::AccountSwitchReadGuard> account_hold;
};

// The run itself, without the run gate and the scopes the command puts around it.
core::Task<host::CommandEnvelope<core::Json>> run_session_recorrection(RecorrectionRun run,
                                                                       sessions::SessionManager& manager,
                                                                       host::AppHandle app);

// The command: holds the account's read side and the meeting's run gate (refused with its
// text while an agent run works on the meeting) from start to answer, and runs in the task's
// vocabulary-memory scope around one model-job scope. {"success":true,"data":null} or the
// failure's text in the envelope.
core::Task<host::CommandEnvelope<core::Json>> recorrect_session(std::string session_id,
                                                                std::vector<std::string> new_context_paths,
                                                                sessions::SessionManagerState& state,
                                                                host::AppHandle app);

}  // namespace quorvil::workstream
