// The two commands that give the front end a meeting to attach notes, chat or a recording to:
// `prepare_session_for_interaction` (any usable meeting) and `prepare_new_session` (a fresh
// one). Both reuse an idle, empty current meeting; a new-session request also reuses an idle,
// empty folder updated within the last hour before it creates one, so empty meetings do not
// pile up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

inline constexpr std::string_view kPrepareNewSessionFailed = "Failed to prepare new session: ";
inline constexpr std::string_view kPrepareSessionFailed = "Failed to prepare session: ";

// The reusable meeting folder of the disk scan: idle, empty, not `current_id`, and updated
// (else created) at most an hour before `now`; of several, the latest `createdAt` text.
std::optional<std::string> find_reusable_session_folder(const storage::StorageRoot& root,
                                                        const std::optional<std::string>& current_id,
                                                        core::SystemTime now);

// The meeting of an imported file: the current meeting renamed when it is idle and holds
// nothing yet, else a new one (refused while a recording runs or is paused); it is current.
core::Task<ManagerResult<Session>> create_import_session(SessionManager& manager, std::string name);

core::Task<host::CommandEnvelope<core::Json>> prepare_new_session(std::optional<std::string> session_name,
                                                                      SessionManagerState& state, host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> prepare_session_for_interaction(
    std::optional<std::string> session_name, SessionManagerState& state, host::AppHandle app);

}  // namespace quorvil::sessions
