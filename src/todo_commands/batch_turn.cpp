/*
 * Sends a batch's prompt to the agent and folds each ending into a BatchTurnOutcome. The batched
 * turn goes through the screenshot task; when an agent session exists, that task is given a send
 * that starts the service, subscribes to the event stream and passes markers to the sink. The
 * repair turn is a plain message into an existing session, with no marker sink. In both, a failed
 * call gives `replied` false, while an answer that reports failure or cancellation gives `replied`
 * true and `success` false.
 */
#include "todo_commands/batch_turn.h"

#include <fmt/format.h>

#include "agent/agent_http.h"
#include "agent/agent_tasks.h"
#include "agent/chat_stream.h"
#include "agent/sidecar_start.h"
#include "visual_agent/task_with_screenshots.h"

namespace quorvil::todo_commands {
namespace {

// A call can succeed and still bring back a task that failed or was cancelled, so both turns check
// this after checking the result itself.
bool reported_failure(const agent::AgentTaskResult& result) {
  return result.status == agent::TaskStatus::Failed || result.status == agent::TaskStatus::Cancelled;
}

core::Task<agent::AgentResult<agent::AgentTaskResult>> streamed_turn(agent::OpencodeAgentService service,
                                                                     agent::EventTarget events, std::string session,
                                                                     std::string meeting, MarkerSink on_marker,
                                                                     std::string text, std::vector<agent::FilePart> images) {
  // Starting comes first: an error here ends the turn before a stream is requested or any text is
  // sent.
  auto started = co_await agent::start(service);
  if (!started) co_return std::unexpected(started.error());
  agent::ChatStreamRequest stream{service.base_url, events, session, meeting, std::nullopt, std::move(on_marker)};
  // Nothing is sent yet. The closure owns the text and images and goes along with the stream
  // request to send_with_chat_stream, which supplies the turn id watch. The service moves in only
  // after `base_url` was read for the stream.
  agent::TurnSend send = [service = std::move(service), session, text = std::move(text),
                          images = std::move(images)](std::shared_ptr<agent::TurnIdWatch> turn_id) mutable {
    // The watch is set on a copy, so the captured service keeps no turn id from one send to the
    // next.
    auto turn_service = service;
    turn_service.turn_id = std::move(turn_id);
    return agent::send_started_message_with_images(std::move(turn_service), session, text, images);
  };
  co_return co_await agent::send_with_chat_stream(std::move(stream), std::move(send));
}

// The send into the meeting's agent session under a subscription to the server's event
// stream, whose markers go to the sink as they arrive.
visual_agent::SessionSend streamed_send(agent::OpencodeAgentService service, BatchTurnRequest& request) {
  // Needs an agent session id, since the optional is dereferenced unchecked; the caller ensures it
  // through `reused`. The sink is moved out of the request, the other fields are copied.
  return [service = std::move(service), events = request.events, session = *request.agent_session_id,
          meeting = request.meeting_id, on_marker = std::move(request.on_marker)](
             std::string text, std::vector<agent::FilePart> images) -> core::Task<agent::AgentResult<agent::AgentTaskResult>> {
    return streamed_turn(service, events, session, meeting, on_marker, std::move(text), std::move(images));
  };
}

}  // namespace

core::Task<BatchTurnOutcome> run_batched_agent_turn(agent::OpencodeAgentService service, BatchTurnRequest request) {
  const bool reused = request.agent_session_id.has_value();
  // A reused session gets an empty file list. The session id is copied, not moved, because
  // streamed_send reads it from the request afterwards; the fields moved out here are ones it does
  // not touch.
  visual_agent::ScreenshotTask task{reused ? std::vector<std::string>{} : std::move(request.files),
                                    std::move(request.meeting_dir), std::move(request.tasks_text),
                                    std::move(request.prompt), request.agent_session_id, {}};
  if (reused) task.session_send = streamed_send(service, request);
  auto result = co_await visual_agent::run_task_with_screenshots(std::move(service), std::move(task));
  if (!result) {
    std::string text = std::string(kAgentRunFailedPrefix) + result.error().message();
    agent::stdout_line("[execute_batched] FAIL: " + text);
    co_return BatchTurnOutcome{false, false, std::move(text)};
  }
  agent::stdout_line(fmt::format("[execute_batched] opencode OK{}: {}", reused ? " (reuse session)" : "",
                                 reply_head(result->output)));
  // Success needs both the call and the reported status to be good. The reply text is passed on in
  // either case.
  co_return BatchTurnOutcome{!reported_failure(*result), true, std::move(result->output)};
}

core::Task<BatchTurnOutcome> run_batch_repair_turn(agent::OpencodeAgentService service, std::string agent_session_id,
                                                   std::string prompt) {
  auto result = co_await agent::run_task_in_session(std::move(service), std::move(agent_session_id), std::move(prompt));
  if (!result) {
    agent::stdout_line("[execute_batched] repair turn failed: " + result.error().message());
    co_return BatchTurnOutcome{false, false, std::string(kAgentRunFailedPrefix) + result.error().message()};
  }
  if (reported_failure(*result)) {
    agent::stdout_line("[execute_batched] repair turn reported failure: " + reply_head(result->output));
    co_return BatchTurnOutcome{false, true, std::move(result->output)};
  }
  agent::stdout_line("[execute_batched] repair turn OK: " + reply_head(result->output));
  co_return BatchTurnOutcome{true, true, std::move(result->output)};
}

}  // namespace quorvil::todo_commands
