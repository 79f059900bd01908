// The subscription to the agent server's event stream for one turn: a task of its own reads
// "/global/event" while the message is sent, hands every event to the front-end event handling
// and keeps the turn state, so that the caller learns from the stream, not from the reply,
// when the turn is over. Calling order: subscribe, send with the turn id watch, optionally
// await the drain, always await the close.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "agent/agent_error.h"
#include "agent/chat_stream_events.h"
#include "agent/message_request.h"
#include "agent/opencode_agent_service.h"
#include "agent/task_result.h"
#include "core/cancel.h"
#include "core/doorbell.h"
#include "core/runtime.h"

namespace quorvil::agent {

struct ChatStreamLimits {
  std::chrono::milliseconds head_wait{std::chrono::seconds(10)};
  std::chrono::milliseconds ready_wait{std::chrono::seconds(12)};
  std::chrono::milliseconds close_wait{std::chrono::seconds(1)};
  std::chrono::milliseconds drain_wait{std::chrono::seconds(5)};
};

// The sending side of the stop signal: sending it, or dropping it, stops the stream task.
class ChatStreamCancel {
 public:
  explicit ChatStreamCancel(core::CancelToken token) : m_token(std::move(token)) {}
  ChatStreamCancel(ChatStreamCancel&& other) noexcept : m_token(std::exchange(other.m_token, std::nullopt)) {}
  ChatStreamCancel& operator=(ChatStreamCancel&& other) noexcept;
  ChatStreamCancel(const ChatStreamCancel&) = delete;
  ChatStreamCancel& operator=(const ChatStreamCancel&) = delete;
  ~ChatStreamCancel() { send(); }

  void send();

 private:
  std::optional<core::CancelToken> m_token;
};

enum class ChatStreamReady { Waiting, Ready, Failed };
using ChatStreamReadyWatch = core::Watch<ChatStreamReady>;

// Starts the stream task detached and returns its stop signal at once. `ready` learns whether
// the connection stood (closed without an answer when stopped before), `done` is set when the
// task has finished.
ChatStreamCancel spawn_chat_stream(ChatStreamRequest request, std::shared_ptr<ChatStreamReadyWatch> ready,
                                   std::shared_ptr<core::Latch> done, std::optional<TurnTracking> tracking,
                                   ChatStreamLimits limits = {});

struct ChatStreamSubscription {
  std::optional<ChatStreamCancel> cancel;
  std::shared_ptr<core::Latch> done;
  std::shared_ptr<TurnIdWatch> turn_id;
  std::shared_ptr<TurnStateWatch> turn_state;
  ChatStreamLimits limits;
};

// Starts the task with turn tracking and waits until its connection stands; fails with
// "chat stream subscription was not ready".
core::Task<std::expected<ChatStreamSubscription, AgentError>> subscribe_chat_stream(ChatStreamRequest request,
                                                                                     ChatStreamLimits limits = {});

// The chat's send: one guarded turn that publishes its message id as the subscription's turn
// id as it is dispatched; the reply read as a task result.
core::Task<std::expected<AgentTaskResult, AgentError>> send_chat_message(OpencodeAgentService service,
                                                                         std::string session_id,
                                                                         MessageRequest request,
                                                                         std::shared_ptr<TurnIdWatch> turn_id);

// True when the turn closed within `limit`.
core::Task<bool> await_turn_drain(ChatStreamSubscription& subscription, std::chrono::milliseconds limit);

// Stops the task; true when it confirmed its end in time.
core::Task<bool> await_turn_close(ChatStreamSubscription& subscription);

using TurnSend = std::function<core::Task<std::expected<AgentTaskResult, AgentError>>(std::shared_ptr<TurnIdWatch>)>;

// Sends a chat message under a subscription: `send` gets the turn id watch to publish its
// message id in.
core::Task<std::expected<AgentTaskResult, AgentError>> send_with_chat_stream(ChatStreamRequest request, TurnSend send,
                                                                             ChatStreamLimits limits = {});

// The chat's send: one guarded turn that publishes its message id as the subscription's turn
// id as it is dispatched; the reply read as a task result.
core::Task<std::expected<AgentTaskResult, AgentError>> send_chat_message(OpencodeAgentService service,
                                                                         std::string session_id,
                                                                         MessageRequest request,
                                                                         std::shared_ptr<TurnIdWatch> turn_id);

}  // namespace quorvil::agent
