// Executing one to-do of a meeting with the agent: its targets are staged into the meeting
// folder and backed up, the agent gets a prompt built from the to-do, the meeting and those
// working copies, its turn is verified, and every changed file becomes an edit record that
// can be undone. Every outcome leaves the to-do pending, completed or failed and is
// announced with "todo:status". Runs inside the model-job scope of its caller.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/agent_runs.h"
#include "sessions/session_manager.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_root.h"

namespace quorvil::todo_commands {

inline constexpr std::string_view kTodoNotFound = "Todo not found";
inline constexpr std::string_view kTodoNeedsFile = "Todo needs a file to be attached before it can run";
inline constexpr std::string_view kTodoNotFiled =
    "Todo is not filed to a document yet \u2014 drop it on a file group first";
inline constexpr std::string_view kRunCancelled = "Run cancelled";
inline constexpr std::string_view kStagingFailedPrefix = "Cannot safely stage task files: ";

struct TodoExecutionRequest {
  std::string todo_id;
  std::optional<std::string> session_id;  // none: the active meeting
  std::optional<std::string> run_id;
  // None: the meeting's agent session is resolved once the to-do is ready to run.
  std::optional<std::string> agent_session_id;
  // A run's cancel signal: looked at before the prompt is built and raced against the turn.
  sessions::RunCancelSignal cancel;
  // The account-switch hold of the run's gate, shared by the agent's turns.
  std::shared_ptr<const storage::AccountSwitchReadGuard> account_hold;
};

// Success, or the failure text the to-do now carries (or the refusal that left it pending).
core::Task<core::Status> execute_todo(sessions::SessionManager& manager, host::AppHandle app,
                                      TodoExecutionRequest request);

// The meeting's agent session for a to-do run, with the agent set up from the key file as the
// execution's, or why it cannot be resolved; the second form logs that and answers none (the
// run then works in a task session).
core::Task<core::Result<std::string>> try_resolve_todo_agent_session(sessions::SessionManager& manager,
                                                                    const host::AppHandle& app, std::string session_id);
core::Task<std::optional<std::string>> resolve_todo_agent_session(sessions::SessionManager& manager,
                                                                  const host::AppHandle& app, std::string session_id);

struct MeetingFolders {
  std::string session_dir;
  std::string output_dir;
  std::string backup_dir;
};

// The meeting's folder with its output and backup folders (those its session.json names, else
// "output" and "backup" in it); the latter two are created.
MeetingFolders prepare_meeting_folders(const storage::StorageRoot& storage, const std::string& session_id);

// The agent of an execution: the task-execution route of the key file, begun as a model job of
// the meeting when one is named.
core::Task<agent::OpencodeAgentService> todo_execution_service(const host::AppHandle& app,
                                                               const std::optional<std::string>& meeting);

// Takes the staging lock and answers the backup of a staged working copy (made when missing).
storage::StorageResult<std::string> backup_target_file(const storage::StorageRoot& storage, std::string_view session_id,
                                                       const std::string& target);

}  // namespace quorvil::todo_commands
