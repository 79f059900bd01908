// The chat's road to Approve & Execute: whether the meeting has to-dos that can run, and the
// assistant's reply for each outcome of the run's start. The agent alone never starts it:
// the user's own message must be an approval.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "storage/storage_root.h"
#include "todos/todo_item.h"

namespace quorvil::chat_commands {

inline constexpr std::string_view kRunStartedReply = "[[run_started]]";
inline constexpr std::string_view kApproveInvocationFailedReply = "Approve & Execute failed: command invocation error";
inline constexpr std::string_view kNothingToRunReply =
    "These to-dos aren't attached to a file yet, so there's nothing I can run. Drag each one onto a file group — or "
    "tell me which document it belongs to — and I'll execute them.";
inline constexpr std::string_view kNoApprovalReply =
    "I could not confirm execution approval. I did not start the task runner or apply a to-do update. Use Approve & "
    "Execute when you want to run pending tasks.";

// An unreadable to-do file counts as no to-dos.
bool session_has_runnable_todos(const storage::StorageRoot& root, std::string_view session_id);

// What the start of the run answered: its success flag and error text; none when it could
// not be invoked.
struct ApproveOutcome {
  bool success = false;
  std::optional<std::string> error;
};
using ApproveAndExecute = std::function<core::Task<std::optional<ApproveOutcome>>(std::string session_id)>;

std::string approve_reply(const std::optional<ApproveOutcome>& outcome);

// Never fails: every failure becomes the reply text.
core::Task<std::string> approve_and_execute_from_chat(std::string session_id, const ApproveAndExecute& start);

// The reply to an agent_action approve_and_execute: the no-approval text when the user's
// message is no approval, the nothing-to-run text when nothing can run, else none (start it).
std::optional<std::string> refuse_agent_approval(std::string_view user_message, bool has_runnable_todos);

}  // namespace quorvil::chat_commands
