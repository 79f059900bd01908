/*
 * Runs one agent turn and decides whether it counts as done. The prompt goes out through the
 * screenshot runner; a run error or a failed or cancelled status ends the turn there. With staged
 * targets the turn's ids then go to the transcript check, whose counts of failed and completed
 * changes can still turn success into failure. The snapshot in the request must have been taken
 * before this call.
 */
#include "todo_commands/task_turn.h"

#include <fmt/format.h>

#include "agent/agent_http.h"
#include "agent/task_transcript.h"
#include "core/text.h"
#include "visual_agent/task_with_screenshots.h"

namespace quorvil::todo_commands {

std::string reply_head(const std::string& reply) {
  std::size_t end = 0;
  // One step takes a leading byte and the continuation bytes (10xxxxxx) after it, so 200 two-byte
  // letters give a head of 400 bytes.
  for (std::size_t count = 0; end < reply.size() && count < 200; ++count) {
    ++end;
    while (end < reply.size() && (static_cast<unsigned char>(reply[end]) & 0xC0) == 0x80) ++end;
  }
  return reply.substr(0, end);
}

core::Task<TaskTurnOutcome> run_agent_task_turn(agent::OpencodeAgentService service, TaskTurnRequest request) {
  const bool reused = request.agent_session_id.has_value();
  // A reused session gets an empty target list here. The fields are copied, not moved, because
  // staged_targets and snapshot are needed again after the run.
  visual_agent::ScreenshotTask task{reused ? std::vector<std::string>{} : request.staged_targets, request.meeting_dir,
                                    request.tasks_text, request.prompt, request.agent_session_id, {}};
  auto result = co_await visual_agent::run_task_with_screenshots(service, std::move(task));
  if (!result) {
    std::string text = std::string(kAgentRunFailedPrefix) + result.error().message();
    agent::stdout_line("[execute_todo] FAIL: " + text);
    co_return TaskTurnOutcome{false, std::move(text)};
  }
  agent::stdout_line(fmt::format("[execute_todo] opencode OK{}: {}", reused ? " (reuse session)" : "",
                                 reply_head(result->output)));
  // A run can return a result and still have failed; the agent's output then serves as the reason.
  if (result->status == agent::TaskStatus::Failed || result->status == agent::TaskStatus::Cancelled) {
    co_return TaskTurnOutcome{false, result->output};
  }
  if (request.staged_targets.empty()) co_return TaskTurnOutcome{true, result->output};

  // Built before the service is moved into the check, since turn_directory still reads it. An id
  // the run did not give is passed as an empty text.
  agent::TaskTurn turn{result->session_id, agent::turn_directory(service), result->user_message_id.value_or(""),
                       result->reply_message_id.value_or("")};
  auto verified = co_await agent::verify_task_turn(std::move(service), std::move(turn));
  if (!verified) co_return TaskTurnOutcome{false, verified.error().message};
  // One completed change is enough to pass: 2 failed and 1 completed succeeds, 2 failed and 0
  // completed fails. A turn with neither passes as well.
  if (verified->failed > 0 && verified->completed == 0) {
    co_return TaskTurnOutcome{false, std::string(rejected_changes_text(request.staged_targets, request.snapshot))};
  }
  co_return TaskTurnOutcome{true, result->output};
}

}  // namespace quorvil::todo_commands
