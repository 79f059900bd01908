// A to-do execution run as an agent task that first lets a model pick, from a text-only index,
// the meeting's saved screenshots the to-dos need, then sends them as images with a section
// naming each one's stored file and transcript references. Nothing chosen runs the task as a
// task without screenshots; every failure on the way ends the execution with its reason.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/agent_error.h"
#include "agent/agent_sessions.h"
#include "agent/message_request.h"
#include "agent/opencode_agent_service.h"
#include "agent/task_result.h"
#include "core/error.h"
#include "core/runtime.h"
#include "visual/saved_screenshots.h"

namespace quorvil::visual_agent {

// The send of the execution's message to the caller's own agent session, for a caller that
// sends there its own way (a turn watched on the server's event stream).
using SessionSend =
    std::function<core::Task<agent::AgentResult<agent::AgentTaskResult>>(std::string, std::vector<agent::FilePart>)>;

struct ScreenshotTask {
  std::vector<std::string> target_files;  // empty when an agent session is reused
  std::filesystem::path meeting_dir;
  std::string tasks_text;   // the to-dos as the selection model sees them
  std::string task_prompt;  // the whole prompt of the execution
  std::optional<std::string> agent_session_id;
  SessionSend session_send;  // optional; used only with an agent session
};

// Why the service's job cannot be sent images: its routing failure or a profile without image
// input (the invalid-configuration kind).
std::optional<agent::AgentError> ensure_image_input_enabled(const agent::OpencodeAgentService& service);

// The screenshots' index entries of the meeting, read under the visual storage lock. Blocking.
core::Result<std::vector<visual::SavedScreenshotEntry>> screenshot_index(const std::filesystem::path& meeting_dir);

// The model's pick in an agent session of its own, every tool off.
core::Task<agent::AgentResult<std::set<std::string>>> select_execution_screenshots(
    agent::OpencodeAgentService service, std::string tasks_text, std::vector<visual::SavedScreenshotEntry> entries);

core::Task<agent::AgentResult<agent::AgentTaskResult>> run_task_with_screenshots(agent::OpencodeAgentService service,
                                                                                 ScreenshotTask task);

}  // namespace quorvil::visual_agent
