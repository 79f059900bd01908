#include "agent/chat_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include "agent/send_message.h"
#include "agent/server_password.h"
#include "core/log.h"
#include "core/net/http_client.h"
#include "core/net/sse.h"

namespace quorvil::agent {
namespace {

constexpr std::string_view kChatSubscriptionTarget = "quorvil::agent::chat_stream";
constexpr std::string_view kProgressLine = "chat-stream progress";

std::shared_ptr<core::net::HttpClient> stream_client() {
  core::net::HttpClientOptions options;
  options.use_proxy = false;  // the agent server listens on the loopback address
  options.own_threads = true;  // a stream stays open for the whole turn: never on the shared pool
  if (auto client = core::net::HttpClient::build(options)) return *client;
  return core::net::HttpClient::build().value();
}

// Opens the stream, or answers nothing: stopped (silently), or failed (logged).
core::Task<std::optional<core::net::HttpStream>> open_chat_stream(const ChatStreamRequest& request,
                                                                  const core::CancelToken& cancel,
                                                                  std::chrono::milliseconds head_wait) {
  using namespace boost::asio::experimental::awaitable_operators;
  core::net::HttpRequest get;
  get.url = request.base_url + "/global/event";
  get.header("Accept", "text/event-stream");
  get.header("Authorization", agent_server_authorization());
  get.cancel = cancel;
  auto client = stream_client();
  auto open = client->open_stream(std::move(get));
  auto race = std::move(open) || core::sleep_for(head_wait);
  auto first = co_await std::move(race);
  if (cancel.cancelled()) co_return std::nullopt;
  if (first.index() == 0) {
    auto& stream = std::get<0>(first);
    if (stream && stream->status() >= 200 && stream->status() <= 299) co_return std::move(*stream);
  }
  co_return std::nullopt;
}

core::Task<void> run_chat_stream(ChatStreamRequest request, std::shared_ptr<ChatStreamReadyWatch> ready,
                                 std::shared_ptr<core::Latch> done, std::optional<TurnTracking> tracking,
                                 core::CancelToken cancel, ChatStreamLimits limits) {
  auto finish = [&] {
    if (done) done->set();
    if (ready) ready->close();
    if (tracking) tracking->turn_state->close();
  };
  auto opened = co_await open_chat_stream(request, cancel, limits.head_wait);
  if (!opened) {
    if (!cancel.cancelled()) {
      if (ready) ready->set(ChatStreamReady::Failed);
      core::log::warn(kChatSubscriptionTarget, kProgressLine, {{"phase", "connection_failed"}});
    }
    finish();
    co_return;
  }
  core::net::HttpStream stream = std::move(*opened);
  if (ready) ready->set(ChatStreamReady::Ready);
  core::log::info(kChatSubscriptionTarget, kProgressLine, {{"phase", "connection_ready"}});

  ChatStreamContext context;
  context.request = std::move(request);
  context.tracking = tracking;
  core::net::SseDecoder decoder;
  bool reading = true;
  while (reading && !cancel.cancelled()) {
    auto chunk = co_await stream.next();
    if (cancel.cancelled() || !chunk || !*chunk) break;
    auto events = decoder.feed(**chunk);
    if (!events) {
      if (events.error().message == "invalid_utf8") {
        core::log::warn(kChatSubscriptionTarget, kProgressLine, {{"phase", "invalid_stream_encoding"}});
        break;
      }
      continue;  // an oversized event is skipped; reading goes on after it
    }
    for (const core::net::SseEvent& event : *events) {
      if (cancel.cancelled()) {
        reading = false;
        break;
      }
      handle_chat_stream_event(context, event.event, event.data);
    }
  }
  if (tracking && tracking->turn_state->get() == kTurnOpen) tracking->turn_state->set(kTurnStreamEnded);
  core::log::info(kChatSubscriptionTarget, kProgressLine,
                  {{"phase", "closed"},
                   {"parsed_events", context.parsed_events},
                   {"delta_events", context.turn_text.delta_events},
                   {"snapshot_events", context.turn_text.snapshot_events},
                   {"emitted_tokens", context.emitted_tokens},
                   {"assistant_messages", assistant_message_count(context.turn_text)}});
  finish();
}

}  // namespace

ChatStreamCancel& ChatStreamCancel::operator=(ChatStreamCancel&& other) noexcept {
  if (this != &other) {
    send();
    m_token = std::exchange(other.m_token, std::nullopt);
  }
  return *this;
}

void ChatStreamCancel::send() {
  if (m_token) m_token->cancel();
  m_token.reset();
}

ChatStreamCancel spawn_chat_stream(ChatStreamRequest request, std::shared_ptr<ChatStreamReadyWatch> ready,
                                   std::shared_ptr<core::Latch> done, std::optional<TurnTracking> tracking,
                                   ChatStreamLimits limits) {
  core::CancelToken cancel;
  core::Runtime::global().spawn(
      run_chat_stream(std::move(request), std::move(ready), std::move(done), std::move(tracking), cancel, limits));
  return ChatStreamCancel(cancel);
}

core::Task<std::expected<ChatStreamSubscription, AgentError>> subscribe_chat_stream(ChatStreamRequest request,
                                                                                     ChatStreamLimits limits) {
  auto ready = std::make_shared<ChatStreamReadyWatch>(ChatStreamReady::Waiting);
  auto done = std::make_shared<core::Latch>();
  TurnTracking tracking;
  ChatStreamSubscription subscription{std::nullopt, done, tracking.turn_id, tracking.turn_state, limits};
  subscription.cancel.emplace(spawn_chat_stream(std::move(request), ready, done, tracking, limits));
  const auto deadline = std::chrono::steady_clock::now() + limits.ready_wait;
  while (true) {
    const std::uint64_t seen = ready->version();
    if (ready->get() != ChatStreamReady::Waiting || ready->closed()) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    co_await ready->changed_since(seen, deadline - now);
  }
  if (ready->get() == ChatStreamReady::Ready) co_return std::move(subscription);
  co_await await_turn_close(subscription);
  co_return std::unexpected(AgentError{AgentError::Kind::EventStreamError, "chat stream subscription was not ready"});
}

core::Task<bool> await_turn_drain(ChatStreamSubscription& subscription, std::chrono::milliseconds limit) {
  if (!subscription.turn_state) co_return false;
  TurnStateWatch& state = *subscription.turn_state;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const std::uint64_t seen = state.version();
    const std::uint8_t value = state.get();
    if (value == kTurnClosed) co_return true;
    if (value == kTurnStreamEnded || state.closed()) co_return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return false;
    co_await state.changed_since(seen, deadline - now);
  }
}

core::Task<bool> await_turn_close(ChatStreamSubscription& subscription) {
  if (subscription.cancel) subscription.cancel->send();
  bool closed = false;
  if (subscription.done) closed = co_await subscription.done->wait_for(subscription.limits.close_wait);
  core::log::info(kChatSubscriptionTarget, kProgressLine,
                  {{"phase", closed ? "turn_closed" : "turn_close_incomplete"}});
  subscription.cancel.reset();
  subscription.done.reset();
  subscription.turn_id.reset();
  subscription.turn_state.reset();
  co_return closed;
}

core::Task<std::expected<AgentTaskResult, AgentError>> send_with_chat_stream(ChatStreamRequest request, TurnSend send,
                                                                             ChatStreamLimits limits) {
  auto subscribed = co_await subscribe_chat_stream(std::move(request), limits);
  ChatStreamSubscription subscription = QV_CO_TRY(std::move(subscribed));
  auto sent = co_await send(subscription.turn_id);
  if (sent && sent->status == TaskStatus::Completed) {
    const bool drained = co_await await_turn_drain(subscription, limits.drain_wait);
    core::log::info(kChatSubscriptionTarget, kProgressLine,
                    {{"phase", drained ? "turn_drained" : "turn_drain_incomplete"}});
    co_await await_turn_close(subscription);
    co_return sent;
  }
  const bool closed = co_await await_turn_close(subscription);
  if (closed) co_return sent;
  co_return std::unexpected(AgentError{AgentError::Kind::EventStreamError, "chat stream cleanup was not acknowledged"});
}

core::Task<std::expected<AgentTaskResult, AgentError>> send_chat_message(OpencodeAgentService service,
                                                                         std::string session_id,
                                                                         MessageRequest request,
                                                                         std::shared_ptr<TurnIdWatch> turn_id) {
  service.turn_id = std::move(turn_id);
  auto sent = co_await send_message_legacy(std::move(service), session_id, std::move(request));
  const auto body = QV_CO_TRY(std::move(sent));
  co_return task_result_from_reply(body, session_id);
}

}  // namespace quorvil::agent
