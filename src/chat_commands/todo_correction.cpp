#include "chat_commands/todo_correction.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "agent/agent_tasks.h"
#include "chat_commands/chat_turn_steps.h"
#include "chat_commands/prompt_sections.h"
#include "sessions/agent_session.h"
#include "storage/account_scope.h"
#include "todo_commands/todo_ops_apply.h"
#include "todos/todo_groups.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_ops.h"

namespace quorvil::chat_commands {

using namespace boost::asio::experimental::awaitable_operators;

namespace {

using SendOutcome = agent::AgentResult<agent::AgentTaskResult>;

CorrectionOutcome not_applied(const std::string& reason, std::string_view suffix = {}) {
  return {std::nullopt, reason + std::string(suffix), false};
}

// The corrective answer, or none when the run was stopped first.
core::Task<std::optional<SendOutcome>> send_or_cancel(agent::OpencodeAgentService agent, std::string session,
                                                      std::string prompt, const host::ChatRunRegistration& run) {
  auto raced = co_await (agent::run_task_in_session(std::move(agent), std::move(session), std::move(prompt)) ||
                         run.cancelled().wait());
  if (raced.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(raced));
}

}  // namespace

core::Task<CorrectionOutcome> correct_todo_block(CorrectionRequest request) {
  auto& cancel = request.context.cancel;
  const auto& reason = request.reason;
  if (auto owner = cancel.running_run(request.session_id); owner && *owner != request.run_id) {
    co_return not_applied(reason, " (a newer message superseded the correction)");
  }
  auto run = cancel.register_run(request.session_id, request.run_id);

  auto attached = co_await todo_commands::session_attached_files(request.context.manager, request.session_id);
  auto items = todos::load_todo_list_artifact(storage::account_artifacts_dir(), request.session_id)
                   .value_or(std::vector<todos::IpcTodoItem>{});
  auto signatures = todos::todo_group_signatures(attached, items);
  auto prompt = render_section_template("chat-todo-ops-retry.md",
                                        {{"reason", reason}, {"snapshot", todos::render_todo_list_view(items, attached)}});
  if (!prompt) co_return not_applied(reason);

  auto session = co_await sessions::resolve_opencode_session(request.context.manager, request.session_id, request.agent);
  if (!session) {
    co_return not_applied(reason, fmt::format(" (and the correction could not be sent: {})", session.error().message()));
  }
  auto answered = co_await send_or_cancel(request.agent, *session, std::move(*prompt), run);
  run.release();
  if (!answered) co_return not_applied(reason, " (the correction was cancelled)");
  if (!*answered) {
    co_return not_applied(reason,
                          fmt::format(" (and the correction could not be sent: {})", answered->error().message()));
  }
  if ((*answered)->status == agent::TaskStatus::Failed) co_return not_applied(reason, " (the corrective run failed)");

  auto block = todos::extract_todo_ops((*answered)->output);
  if (!block) co_return not_applied(reason, " (the corrected reply held no todo_ops block)");
  if (todos::extract_todo_ops(block->visible_text)) {
    co_return not_applied(reason, " (the corrected reply carried more than one todo_ops block)");
  }
  auto applied = co_await todo_commands::apply_todo_ops(request.context.manager, request.context.app,
                                                        request.session_id, block->ops_text, std::move(signatures));
  if (applied) co_return CorrectionOutcome{*applied, {}, false};
  co_return CorrectionOutcome{std::nullopt, applied.error().message,
                              applied.error().kind == todo_commands::TodoOpsError::Kind::PartlyApplied};
}

}  // namespace quorvil::chat_commands
