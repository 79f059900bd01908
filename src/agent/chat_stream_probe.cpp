/*
 * Runs one prompt in a session while subscribed to its event stream, and returns the answer only
 * when the tokens captured from the stream add up to it. The subscription stands before the turn
 * is sent, and the stream is drained and closed before the comparison. Each failure returns a
 * fixed error text.
 */
#include "agent/chat_stream_probe.h"

#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "agent/agent_home.h"
#include "agent/agent_sessions.h"
#include "agent/agent_tasks.h"
#include "agent/chat_stream.h"
#include "core/code_points.h"

namespace quorvil::agent {
namespace {

constexpr std::chrono::seconds kProbeTurnLimit{180};
constexpr std::chrono::milliseconds kProbeDrainLimit{5000};

struct SharedTokenCapture {
  std::mutex mutex;
  ChatTokenCapture capture;
};

// The probe's task, or nothing when the time limit came first.
core::Task<std::optional<AgentResult<AgentTaskResult>>> probe_turn(OpencodeAgentService service, std::string session_id,
                                                                   std::string prompt) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The race ends with the side that completes first and cancels the other; index 1 is the timer.
  auto race = run_task_in_session(std::move(service), std::move(session_id), std::move(prompt)) ||
              core::sleep_for(kProbeTurnLimit);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(first));
}

}  // namespace

// A token that does not fit is left out whole but still counted. With a limit of 10 and 8 bytes
// held, 2 more fit, while 3 set `overflow`, which stays set and fails the comparison.
void capture_chat_token(ChatTokenCapture& capture, std::string_view token) {
  capture.tokens += 1;
  if (capture.text.size() + token.size() <= kChatCaptureLimit) {
    capture.text += token;
  } else {
    capture.overflow = true;
  }
}

bool chat_stream_adds_up(const ChatTokenCapture& capture, std::string_view answer) {
  return !capture.overflow && capture.tokens >= 1 &&
         core::trim_unicode_whitespace(capture.text) == core::trim_unicode_whitespace(answer);
}

core::Task<std::expected<std::string, std::string_view>> probe_chat_stream(OpencodeAgentService service,
                                                                           std::string session_id, std::string prompt) {
  // Shared with the token callback, so the capture lives on if the stream task outlasts this
  // coroutine.
  auto shared = std::make_shared<SharedTokenCapture>();
  auto on_token = std::make_shared<std::function<void(std::string)>>([shared](std::string token) {
    std::lock_guard lock(shared->mutex);
    capture_chat_token(shared->capture, token);
  });
  ChatStreamRequest request{.base_url = service.base_url,
                            .emitter = CaptureTarget{std::move(on_token)},
                            .agent_session_id = session_id,
                            .app_session_id = session_id,
                            .run = ChatRun{"standalone-fixed-turn", session_id},
                            .todo_progress = {}};
  auto subscribed = co_await subscribe_chat_stream(std::move(request));
  if (!subscribed) co_return std::unexpected("chat_subscription_failed");
  ChatStreamSubscription subscription = std::move(*subscribed);

  // Only the copy carries the watch; without a published turn id the event handling gathers no
  // reply text.
  OpencodeAgentService turn_service = service;
  turn_service.turn_id = subscription.turn_id;
  auto turn = co_await probe_turn(std::move(turn_service), session_id, std::move(prompt));
  if (!turn || !*turn) {
    co_await await_turn_close(subscription);
    // A turn that ran out of time may still be running on the server, so it is aborted there.
    auto aborted = co_await abort_session(service, session_id, agent_directory(), true);
    (void)aborted;  // the probe fails either way
    co_return std::unexpected("chat_turn_failed");
  }
  const AgentTaskResult& result = **turn;
  if (result.status != TaskStatus::Completed || result.session_id != session_id) {
    co_return std::unexpected("chat_task_not_completed");
  }
  // Closing first would stop the stream task while the last tokens may still be on their way.
  const bool drained = co_await await_turn_drain(subscription, kProbeDrainLimit);
  const bool closed = co_await await_turn_close(subscription);
  if (!drained || !closed) co_return std::unexpected("chat_stream_not_drained");

  std::lock_guard lock(shared->mutex);
  if (!chat_stream_adds_up(shared->capture, result.output)) co_return std::unexpected("chat_stream_contract_failed");
  co_return result.output;
}

}  // namespace quorvil::agent
