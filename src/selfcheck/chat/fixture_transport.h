// How the chat check talks to the agent server it owns: the fixture step of the server's start
// (the check's two hidden agents written into the server's configuration, the files agent
// allowed the fixture's files once the case reaches them), the message list of the check's agent
// session, and the two probes of that session the fixture command trusts instead of the page:
// whether it (or any session) still works, and every tool call the agent made in it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "selfcheck/chat/fixture_paths.h"
#include "selfcheck/chat/tool_audit.h"

namespace quorvil::selfcheck::chat {

// The attachment under the check root, and the working copy and the backup folder in the
// meeting's folder as the session store places it (not canonicalised).
FixtureFiles fixture_files(const std::filesystem::path& check_root, const std::string& meeting_id);

// A client with a 20-second timeout; "http_unavailable" when none can be built.
core::Result<std::shared_ptr<core::net::HttpClient>> fixture_http_client();

// The fixture step: none when the agents are registered and the report notes the server as the
// check's own with the installed guard matching the shipped one; otherwise the code the start
// fails with.
core::Task<std::optional<std::string>> register_mounted_ui_agents(agent::OpencodeAgentService service);

// The agent session recorded for the meeting, when its id is one the check may name. Codes:
// "sdk_session_missing", "sdk_session_invalid".
core::Result<std::string> recorded_agent_session(const std::string& meeting_id);

// The messages of the agent session recorded for the check's meeting. Codes:
// "owned_sidecar_required", "sidecar_ownership_failed", "sdk_session_missing",
// "sdk_session_invalid", "http_unavailable", "sidecar_messages_failed" and those of
// read_sidecar_json.
core::Task<core::Result<core::Json>> fetch_agent_messages(agent::OpencodeAgentService service,
                                                          std::string meeting_id);

// The status of the meeting's agent session as the server's instance of the meeting's folder,
// where its turns run, keeps it. None when anything fails or the answer is not of the status shape.
core::Task<std::optional<AgentSessionStatus>> probe_agent_session_status(agent::OpencodeAgentService service,
                                                                         std::string meeting_id);

// The tool audit of the check's agent session against its fixture files. Codes: those of
// fetch_agent_messages, "sdk_session_missing", "fixed_ui_mode_required",
// "fixed_read_prompt_missing", "sidecar_messages_invalid".
core::Task<core::Result<ToolAudit>> audit_agent_session(agent::OpencodeAgentService service, std::string meeting_id);

// Makes the agent server's start run the fixture step and keep its service for the check.
void install_mounted_ui_fixture_step();

}  // namespace quorvil::selfcheck::chat
