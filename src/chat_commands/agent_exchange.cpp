/*
 * Turns a request into one streamed send to the agent and handles what comes of it: the outcome is
 * classified, the run's registration released, and the final text stored and announced. The send
 * is packed into a callable that goes to send_with_chat_stream together with the stream's
 * description and the limits. The functions keep no state of their own between calls.
 */
#include "chat_commands/agent_exchange.h"

#include <cstdio>

#include "agent/agent_tasks.h"
#include "chat/chat_history.h"
#include "chat/network_error.h"
#include "core/clock.h"
#include "core/utc_stamp.h"
#include "host/chat_events.h"

namespace quorvil::chat_commands {

core::Task<ExchangeOutcome> run_chat_agent_exchange(AgentExchangeRequest request) {
  // Built while the request is still whole: the lambda below moves the agent out, and base_url has
  // to be read before that.
  agent::ChatStreamRequest stream{request.agent.base_url, request.events, request.agent_session_id,
                                  request.meeting_id, std::nullopt, {}};
  if (request.run_id) stream.run = agent::ChatRun{*request.run_id, request.meeting_id};
  std::vector<agent::FilePart> images;
  images.reserve(request.images.size());
  for (auto& image : request.images) {
    images.push_back({std::move(image.mime_type), std::move(image.data_url), std::move(image.file_name)});
  }
  agent::TurnSend send = [agent = std::move(request.agent), session = request.agent_session_id,
                          prompt = std::move(request.prompt), images = std::move(images),
                          started = request.server_started](std::shared_ptr<agent::TurnIdWatch> turn_id) mutable {
    // The watch goes into a copy that is moved into the send, so the captured agent stays intact
    // should the callable be invoked again.
    auto service = agent;
    service.turn_id = std::move(turn_id);
    if (started) return agent::send_started_message_with_images(std::move(service), session, prompt, images);
    return agent::send_message_with_images(std::move(service), session, prompt, images);
  };
  co_return co_await agent::send_with_chat_stream(std::move(stream), std::move(send), request.limits);
}

bool is_network_error(const ExchangeOutcome& outcome) {
  if (!outcome) {
    auto kind = outcome.error().kind == agent::AgentError::Kind::EventStreamError ? chat::ExchangeOutcomeKind::EventStreamError
                                                                                  : chat::ExchangeOutcomeKind::AgentError;
    return chat::is_network_error(kind, outcome.error().message());
  }
  // For a Failed status the output is read as the error text. For any other status the kind is
  // Reply, so a normal answer that happens to mention "timed out" is not taken for a network
  // failure.
  auto kind = outcome->status == agent::TaskStatus::Failed ? chat::ExchangeOutcomeKind::ReplyWithError
                                                           : chat::ExchangeOutcomeKind::Reply;
  return chat::is_network_error(kind, outcome->output);
}

void release_chat_run(host::ChatCancelState& state, std::string_view meeting_id, std::string_view run_id) {
  state.release(meeting_id, run_id);
}

void finish_assistant_reply(const host::AppHandle& app, const storage::StorageRoot& root, const std::string& meeting_id,
                            const std::string& run_id, const std::string& text) {
  chat::ChatMessage message{"assistant", text, core::format_utc_stamp(core::now_utc()), {}};
  // A failed append does not hold back the event: the front end still receives the text although
  // the history lacks it.
  if (auto appended = chat::append_chat_message(root, meeting_id, message); !appended) {
    std::printf("[send_message] Failed to append assistant chat message: %s\n", appended.error().message().c_str());
    // Standard output is usually block-buffered when it is not a terminal; the flush makes the
    // line appear at once.
    std::fflush(stdout);
  }
  host::ChatEventPayload final_event;
  final_event.type = "final";
  final_event.run_id = run_id;
  final_event.session_id = meeting_id;
  final_event.full_content = text;
  (void)host::emit_chat_event(app, final_event);
}

}  // namespace quorvil::chat_commands
