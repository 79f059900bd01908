// What the chat check asks the agent server about its own agent session instead of trusting the
// page: whether that session (and any other) is still working, and every tool call the agent made
// in it, judged against the fixture's files: reads of the attachment, its working copy and the
// backup, and one mutation of the working copy; anything else is unexpected.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::selfcheck::chat {

struct AgentSessionStatus {
  bool own_busy = false;  // the check's agent session is working
  bool all_idle = false;  // no session of the server is working

  bool operator==(const AgentSessionStatus&) const = default;
};

// The entry's "type" is "busy" or "retry"; no entry is not busy.
bool is_busy_status(const core::Json* entry);
// No member of the status answer is busy.
bool no_busy_session(const core::Json& answer);
// The status answer (session id to {"type": "busy" | "retry" | "idle"}) for the check's agent
// session; none when the answer is not of that shape.
std::optional<AgentSessionStatus> read_session_status(const core::Json& answer, std::string_view agent_session_id);

struct ToolAuditScope {
  std::string agent_session_id;
  std::string read_prompt;
  std::filesystem::path attachment;
  std::filesystem::path working_copy;
  std::filesystem::path backup_folder;
  std::filesystem::path backup_copy;
};

struct ToolAudit {
  std::uint64_t read_tools = 0;
  std::uint64_t mutation_tools = 0;
  std::uint64_t unexpected_tools = 0;
  bool attached_read = false;  // a clean read of the attachment or working copy answered the read prompt

  bool operator==(const ToolAudit&) const = default;
};

// The ids of the agent session's user messages one of whose text parts contains the read prompt.
std::vector<std::string> read_prompt_message_ids(const core::Json& messages, std::string_view agent_session_id,
                                                 std::string_view read_prompt);

// The one absolute file a patch updates; none for a patch that adds, deletes or moves a file,
// updates two, or is not framed by "*** Begin Patch" and "*** End Patch".
std::optional<std::string> apply_patch_target(std::string_view patch);

// Judges every tool part of the agent's message list; "sidecar_messages_invalid" when the list is
// not an array.
core::Result<ToolAudit> audit_agent_tools(const core::Json& messages, const ToolAuditScope& scope);

}  // namespace quorvil::selfcheck::chat
