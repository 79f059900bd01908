// The feature self-check's probe of the chat stream: one fixed turn sent in an agent session
// while the session's event stream is captured; the turn passes only when the tokens seen on
// the stream add up to the task's answer. Every failure is a short code for the check's report.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// The token texts a stream delivered: as many as fit into `kChatCaptureLimit` bytes.
struct ChatTokenCapture {
  std::string text;
  std::uint64_t tokens = 0;
  bool overflow = false;
};

inline constexpr std::size_t kChatCaptureLimit = 65536;

// Keeps `token` unless the captured text would grow past the limit.
void capture_chat_token(ChatTokenCapture& capture, std::string_view token);

// True when at least one token came, none was lost, and the tokens joined equal `answer`
// (white space at both ends of each ignored).
bool chat_stream_adds_up(const ChatTokenCapture& capture, std::string_view answer);

// The task's answer, or one of "chat_subscription_failed", "chat_turn_failed" (the task failed
// or took longer than 180 s; the session's work is then aborted), "chat_task_not_completed",
// "chat_stream_not_drained", "chat_stream_contract_failed".
core::Task<std::expected<std::string, std::string_view>> probe_chat_stream(OpencodeAgentService service,
                                                                           std::string session_id, std::string prompt);

}  // namespace quorvil::agent
