// The agent turns of several to-dos on one file: the batched turn, whose progress markers
// reach the caller while the agent works, and the one corrective turn in the same agent
// session. Neither trusts the agent: the caller decides by the file's bytes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/front_end_events.h"
#include "agent/opencode_agent_service.h"
#include "agent/todo_progress.h"
#include "core/runtime.h"
#include "todo_commands/task_turn.h"

namespace quorvil::todo_commands {

using MarkerSink = std::function<void(agent::TodoProgressUpdate)>;

struct BatchTurnRequest {
  std::string prompt;
  std::vector<std::string> files;  // given to a new session when there is no agent session
  std::filesystem::path meeting_dir;  // whose saved screenshots the agent may be shown
  std::string tasks_text;             // the batch's to-dos as the screenshot choice reads them
  std::optional<std::string> agent_session_id;
  agent::EventTarget events;
  std::string meeting_id;
  // Called for each marker the agent streams (only in the agent session), possibly from
  // another thread.
  MarkerSink on_marker;
};

// `replied`: the agent answered (its reply is `text`); false when the call itself failed.
struct BatchTurnOutcome {
  bool success = false;
  bool replied = false;
  std::string text;
};

core::Task<BatchTurnOutcome> run_batched_agent_turn(agent::OpencodeAgentService service, BatchTurnRequest request);

core::Task<BatchTurnOutcome> run_batch_repair_turn(agent::OpencodeAgentService service, std::string agent_session_id,
                                                   std::string prompt);

}  // namespace quorvil::todo_commands
