// One agent turn of a to-do execution with its proof: the agent's claim is not trusted. With
// staged targets the turn is checked in the agent server's own transcript; a turn whose every
// file change was refused fails, and says whether the targets were proven untouched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"
#include "todo_commands/target_backups.h"

namespace quorvil::todo_commands {

inline constexpr std::string_view kAgentRunFailedPrefix = "Opencode execution failed: ";

struct TaskTurnOutcome {
  bool success = false;
  std::string text;  // the reply, or why the turn failed
};

struct TaskTurnRequest {
  std::string prompt;
  std::vector<std::string> staged_targets;
  PreRunSnapshot snapshot;
  // A session to send the turn to; without one the turn runs in a new session in the folder
  // of the targets.
  std::optional<std::string> agent_session_id;
  std::filesystem::path meeting_dir;  // whose saved screenshots the agent may be shown
  std::string tasks_text;             // the to-do as the screenshot choice reads it
};

// The first 200 characters of a reply for the console, never cut inside a UTF-8 sequence.
std::string reply_head(const std::string& reply);

core::Task<TaskTurnOutcome> run_agent_task_turn(agent::OpencodeAgentService service, TaskTurnRequest request);

}  // namespace quorvil::todo_commands
