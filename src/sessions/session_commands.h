// The front end's commands that make, read, rename, delete and open one meeting:
// `create_session`, `get_session`, `rename_session`, `delete_session` and
// `open_session_folder`. Each answers the {success, data, error} envelope; create, rename and
// delete also announce their failures to every web view as an "error" event.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

inline constexpr std::string_view kCreateSessionFailed = "Failed to create session: ";
inline constexpr std::string_view kRenameSessionFailed = "Failed to rename session: ";
inline constexpr std::string_view kDeleteSessionFailed = "Failed to delete session: ";

// Refused while a recording transition runs; else a new meeting becomes the current, idle one
// and its state and (empty) context files are published. Data: the new Session.
core::Task<host::CommandEnvelope<core::Json>> create_session_command(SessionManager& manager, host::AppHandle app,
                                                                         std::optional<std::string> name);

// The cleaned title is stored with the provisional flag cleared and announced as
// "session:metadata_updated" with the source "user".
core::Task<host::CommandEnvelope<core::Json>> rename_session_command(SessionManager& manager, host::AppHandle app,
                                                                         std::string session_id,
                                                                         std::string new_title);

// Refused while a recording transition runs; else delete_session_record.
core::Task<host::CommandEnvelope<core::Json>> delete_session_command(SessionManager& manager, host::AppHandle app,
                                                                         std::string session_id);

// The commands as the bridge calls them.
core::Task<host::CommandEnvelope<core::Json>> create_session(std::optional<std::string> session_name,
                                                                 SessionManagerState& state, host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> get_session(SessionManagerState& state);
core::Task<host::CommandEnvelope<core::Json>> rename_session(std::string session_id, std::string new_title,
                                                                 SessionManagerState& state, host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> delete_session(std::string session_id, SessionManagerState& state,
                                                                 host::AppHandle app);
// The meeting's folder in the file browser; no event either way.
core::Task<host::CommandEnvelope<core::Json>> open_session_folder(std::string session_id, host::AppHandle app);

}  // namespace quorvil::sessions
