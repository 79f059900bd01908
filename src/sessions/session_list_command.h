// The meeting list of the front end (`list_sessions`) and the read of one meeting's record
// (`get_session_by_id`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/runtime.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

struct SessionListEntry {
  std::string id;
  std::string title;
  std::string created_at;
  std::string updated_at;
  std::uint64_t transcript_line_count = 0;
  std::uint64_t chat_message_count = 0;
  bool is_meeting = false;
  // In error with the receipt of an interrupted capture: a recording that was killed. Written
  // as "interrupted" only when true.
  bool interrupted = false;
};

core::Json session_list_entry_to_json(const SessionListEntry& entry);

// The first plain sentence of a summary as a meeting title; none when no line qualifies.
std::optional<std::string> title_from_summary(std::string_view summary);

// Under the account-switch read guard and the naming lock: the meetings with content, newest
// first, at most `limit`; a meeting still named by a placeholder or a provisional title gets
// its name from its summary on the way (saved before its row is built).
core::Task<host::CommandEnvelope<core::Json>> list_sessions_command(SessionManager& manager,
                                                                        std::optional<std::uint64_t> limit);

core::Task<host::CommandEnvelope<core::Json>> list_sessions(std::optional<std::uint64_t> limit,
                                                                SessionManagerState& state);
core::Task<host::CommandEnvelope<core::Json>> get_session_by_id(std::string session_id, SessionManagerState& state);

}  // namespace quorvil::sessions
