// What the front end sees of the agent's work during one subscription to the agent server's
// event stream: the turn's reply text (as the tokens of a chat run, or as the agent's running
// text), the session's other agent events, the close of the turn, the to-do progress markers
// and a log line at the end of every agent step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/front_end_events.h"
#include "agent/todo_progress.h"
#include "core/watch.h"

namespace quorvil::agent {

struct ChatRun {
  std::string run_id;
  std::string session_id;
};

struct ChatStreamRequest {
  std::string base_url;
  EventTarget emitter;
  std::string agent_session_id;
  std::string app_session_id;  // the meeting, named in the front-end payloads
  // Present: the reply text goes out as "chat:event" tokens of this run.
  std::optional<ChatRun> run;
  // Receives the to-do progress markers found in the reply text.
  std::function<void(TodoProgressUpdate)> todo_progress;
};

// The turn's states: open, closed (the session went idle after being busy and the turn's reply
// was seen), or the stream ended while the turn was open.
inline constexpr std::uint8_t kTurnOpen = 0;
inline constexpr std::uint8_t kTurnClosed = 1;
inline constexpr std::uint8_t kTurnStreamEnded = 2;

using TurnIdWatch = core::Watch<std::optional<std::string>>;
using TurnStateWatch = core::Watch<std::uint8_t>;

struct TurnTracking {
  // The id of the user message that opened the current turn; the message operation writes it.
  std::shared_ptr<TurnIdWatch> turn_id = std::make_shared<TurnIdWatch>(std::nullopt);
  std::shared_ptr<TurnStateWatch> turn_state = std::make_shared<TurnStateWatch>(kTurnOpen);
};

struct PartText {
  std::string message_id;
  std::string text;
  std::size_t emitted = 0;  // bytes of `text` already released
  bool snapshot = false;    // the part arrives as whole snapshots, not as deltas
};

struct TurnTextState {
  std::optional<std::string> turn_id;
  std::vector<std::string> part_order;
  std::map<std::string, PartText> parts;
  std::map<std::string, bool> messages;  // true: an assistant reply of this turn
  std::uint64_t delta_events = 0;
  std::uint64_t snapshot_events = 0;
};

struct ChatStreamContext {
  ChatStreamRequest request;
  std::optional<TurnTracking> tracking;
  std::uint64_t parsed_events = 0;
  std::uint64_t emitted_tokens = 0;
  std::optional<std::string> cached_turn;
  bool busy_seen = false;
  TurnTextState turn_text;
  std::string text_buffer;
  // Where a to-do progress marker may begin in `text_buffer`: the search for one starts here.
  std::size_t todo_scan_from = 0;
  bool tool_call = false;
  bool todo_marker = false;
};

// Handles one server-sent event (its name, when it has one, and its data); never fails.
void handle_chat_stream_event(ChatStreamContext& context, const std::optional<std::string>& name,
                              std::string_view data);

// The number of messages of the turn marked as assistant replies of the turn.
std::size_t assistant_message_count(const TurnTextState& state);

}  // namespace quorvil::agent
