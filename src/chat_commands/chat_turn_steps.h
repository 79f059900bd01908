// The pieces of a chat turn shared by its files: the printed lines, the run's events, and the
// agent exchange with its retries and the second try in a fresh agent session.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_attachments.h"
#include "agent/agent_sessions.h"
#include "chat_commands/agent_exchange.h"
#include "chat_commands/chat_turn_context.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"

namespace quorvil::chat_commands {

// A "[send_message]" line and the like, on standard output.
void print_turn_line(std::string_view line);

// The first `count` Unicode characters of the text.
std::string first_characters(std::string_view text, std::size_t count);

struct TurnEvents {
  host::AppHandle app;
  std::string run_id;
  std::string session_id;

  void status(std::string_view state) const;
  void notice(std::string_view error) const;
  void error(std::string_view error, std::optional<std::string> advice = std::nullopt) const;
  void awaiting_input() const;
};

struct TurnExchange {
  sessions::SessionManager& manager;
  agent::OpencodeAgentService agent;
  TurnEvents events;
  std::string prompt;
  std::vector<chat::InlineImage> images;
  std::vector<std::string> staged_attachments;
};

// Milliseconds to wait before the network retry with this attempt number (1 or 2).
using RetryWait = std::function<core::Task<void>(std::chrono::milliseconds)>;
void set_network_retry_wait_for_tests(RetryWait wait);

// Sends the prompt in the meeting's agent session: network failures tried twice more (after
// 400 and 800 ms, "reconnecting" before each), any other agent error once more in a fresh
// session without pictures. An event-stream error ends it at once.
core::Task<ExchangeOutcome> exchange_with_retries(TurnExchange exchange);

}  // namespace quorvil::chat_commands
