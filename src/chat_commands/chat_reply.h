// What the agent's reply does at the end of a chat turn: an action it asks for (a new
// summary, a Word export, the approved to-do run), its to-do block applied to the list, the
// files it changed or wrote announced as cards, the markers read and taken out, and the
// display text stored as the assistant's message and sent as the run's "final".
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "chat_commands/chat_approval.h"
#include "chat_commands/chat_turn_steps.h"
#include "core/runtime.h"
#include "todos/todo_groups.h"

namespace quorvil::chat_commands {

inline constexpr std::string_view kSummaryGeneratedReply = "[[summary_generated]]";
inline constexpr std::string_view kTodoListUpdated = "Todo list updated.";
inline constexpr std::string_view kCutOffReason = "its to-do block was cut off before it could be read";
inline constexpr std::string_view kLegacyBlockReason =
    "the artifact_update block is no longer supported; emit a todo_ops operations block instead";
inline constexpr std::string_view kMoreThanOneBlock =
    "the reply contained more than one todo_ops block; emit exactly ONE block carrying all the operations";

struct ReplyTurn {
  ChatTurnContext& context;
  TurnEvents events;
  std::string user_message;  // as typed
  std::chrono::system_clock::time_point started;
  // The grouped to-do view's signatures the prompt was built with.
  std::vector<todos::TodoGroupSignature> signatures;
  agent::OpencodeAgentService agent;  // the turn's model job, for the title
  // Names of the working copies in output/ first made by this turn's staging: announced only
  // when the agent changed them (their bytes differ from their backups).
  std::set<std::string, std::less<>> fresh_copies = {};
};

// The context's start of the approved run, or one that answers it could not be invoked.
ApproveAndExecute approver(const ChatTurnContext& context);

// The reply's markers: "<!-- needs_user_input -->" read, both kinds removed, trimmed.
struct ReplyMarkers {
  std::string text;
  bool awaiting_input = false;
};
ReplyMarkers read_reply_markers(std::string_view text);

// Ends the turn: never fails; what cannot be done becomes the reply text or a note in it.
core::Task<void> finish_chat_reply(ReplyTurn turn, std::string reply);

}  // namespace quorvil::chat_commands
