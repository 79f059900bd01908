// The agent's task operations: a prompt run in a new session of its own (in the task's own
// folder), a message run in a session the caller keeps, and a message sent with screenshots.
// Each makes sure the agent server runs first, so they work whether or not one is running, and
// each reads the reply into a task result.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_sessions.h"
#include "agent/message_request.h"
#include "agent/opencode_agent_service.h"
#include "agent/task_folder.h"
#include "agent/task_result.h"
#include "core/runtime.h"

namespace quorvil::agent {

// The folder a task about `files` runs in: the folder of the first path that names one, made
// absolute against the working directory (a bare file name lies in it); none when no path
// names a folder (no paths, only the root or empty paths).
std::optional<std::filesystem::path> file_derived_directory(const std::vector<std::string>& files);

// Starts the server, creates a session in `folder` and sends `prompt` to it, its turn sent
// with that folder too (whatever directory the service had), so that the task's agent works
// and writes only there. The first error of the start, the session creation or the send is the
// result. Its steps are written to standard error. The folder's path is taken at the call; the
// caller keeps the folder until the task has ended.
core::Task<AgentResult<AgentTaskResult>> run_task(OpencodeAgentService service, const TaskFolder& folder,
                                                  std::string prompt);

// Starts the server and sends `message` to the caller's session.
core::Task<AgentResult<AgentTaskResult>> run_task_in_session(OpencodeAgentService service, std::string session_id,
                                                             std::string message);

// Starts the server and sends `message` followed by one file part per image, in order. Images
// are refused before any request when the service's job profile has image input off.
core::Task<AgentResult<AgentTaskResult>> send_message_with_images(OpencodeAgentService service, std::string session_id,
                                                                  std::string message, std::vector<FilePart> images);
// The same for a caller that has just started the service's server itself: no second start.
core::Task<AgentResult<AgentTaskResult>> send_started_message_with_images(OpencodeAgentService service,
                                                                          std::string session_id, std::string message,
                                                                          std::vector<FilePart> images);

}  // namespace quorvil::agent
