// The agent's task operations: a prompt run in a new session of its own (in the folder of the
// files it is about, when it names any), a message run in a session the caller keeps, and a
// message sent with screenshots. Each makes sure the agent server runs first, so they work
// whether or not one is running, and each reads the reply into a task result.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_sessions.h"
#include "agent/message_request.h"
#include "agent/opencode_agent_service.h"
#include "agent/task_result.h"
#include "core/runtime.h"

namespace quorvil::agent {

// The folder a task about `files` runs in: the folder of the first path that names one, made
// absolute against the working directory (a bare file name lies in it); none when no path
// names a folder (no paths, only the root or empty paths).
std::optional<std::filesystem::path> file_derived_directory(const std::vector<std::string>& files);

// Starts the server, creates a session (in the files' folder, created when missing, or in the
// agent's own working directory) and sends `prompt` to it. The first error of the start, the
// session creation or the send is the result. Its steps are written to standard error.
core::Task<AgentResult<AgentTaskResult>> run_task(OpencodeAgentService service, std::string prompt,
                                                  std::vector<std::string> files);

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
