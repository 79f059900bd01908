/*
 * Maps the to-do list's state, the user's message and the result of the run's start to fixed or
 * composed reply texts. refuse_agent_approval is the gate to pass before
 * approve_and_execute_from_chat, which does not repeat the check.
 */
#include "chat_commands/chat_approval.h"

#include <algorithm>

#include "chat/approval_phrases.h"
#include "todos/todo_run_batches.h"
#include "todos/todo_store.h"

namespace quorvil::chat_commands {

bool session_has_runnable_todos(const storage::StorageRoot& root, std::string_view session_id) {
  auto items = todos::read_session_todos(root, session_id);
  return items && std::ranges::any_of(*items, todos::is_runnable_todo);
}

std::string approve_reply(const std::optional<ApproveOutcome>& outcome) {
  if (!outcome) return std::string(kApproveInvocationFailedReply);
  if (outcome->success) return std::string(kRunStartedReply);
  return "Approve & Execute failed: " + outcome->error.value_or("unknown error");
}

core::Task<std::string> approve_and_execute_from_chat(std::string session_id, const ApproveAndExecute& start) {
  co_return approve_reply(co_await start(std::move(session_id)));
}

std::optional<std::string> refuse_agent_approval(std::string_view user_message, bool has_runnable_todos) {
  // Tested first, so a message that is no approval gets the no-approval text even when nothing
  // could run.
  if (!chat::is_approval_phrase(user_message)) return std::string(kNoApprovalReply);
  if (!has_runnable_todos) return std::string(kNothingToRunReply);
  return std::nullopt;
}

}  // namespace quorvil::chat_commands
