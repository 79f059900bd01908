// The agent's one chance to correct a to-do block that could not be applied: a short run of
// its own, registered like the turn, that shows the agent why and the list as it is now, and
// applies the one block of its answer.
#pragma once

#include <optional>
#include <string>

#include "agent/opencode_agent_service.h"
#include "chat_commands/chat_turn_context.h"
#include "core/runtime.h"

namespace quorvil::chat_commands {

struct CorrectionOutcome {
  std::optional<std::size_t> applied;  // the operations applied
  std::string text;                    // when not applied: the reason with what went wrong
  bool short_note = false;             // the refusal text already says nothing changed
};

struct CorrectionRequest {
  ChatTurnContext& context;
  std::string session_id;
  std::string run_id;
  agent::OpencodeAgentService agent;
  std::string reason;
};

// Never fails: every failure is a text for the note under the reply.
core::Task<CorrectionOutcome> correct_todo_block(CorrectionRequest request);

}  // namespace quorvil::chat_commands
