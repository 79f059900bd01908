// The audit of one to-do turn's file edits in the agent session's message history: the
// history must hold exactly the turn that was started, every reply of that turn must belong
// to it, and every file-editing tool call must have ended. Anything unexpected fails the
// whole audit with one text; nothing is counted partly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::agent {

inline constexpr std::string_view kTaskFileOperationsUnverified =
    "Could not verify this task's file operations; review the task before retrying.";
inline constexpr std::size_t kMaxAuditedMessages = 4096;

struct TaskFileEdits {
  std::size_t failed = 0;
  std::size_t completed = 0;
  friend bool operator==(const TaskFileEdits&, const TaskFileEdits&) = default;
};

// Counts the turn's "edit", "write" and "apply_patch" calls that ended in "error" and in
// "completed"; kTaskFileOperationsUnverified otherwise.
core::Result<TaskFileEdits> audit_task_file_operations(const core::Json& history, std::string_view session_id,
                                                       std::string_view user_message_id,
                                                       std::string_view final_reply_id);

}  // namespace quorvil::agent
