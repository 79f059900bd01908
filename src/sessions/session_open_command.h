// Opening a meeting from the front end (`load_session`): the load of the session manager
// wrapped in the account-switch guard, the refusal during a recording transition, the account
// check of an open requested by the calendar, and the events that bring the rest of the front
// end up to date.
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

inline constexpr std::string_view kCalendarRequestExpired = "calendar:request_expired";
inline constexpr std::string_view kCalendarSignedOut = "calendar:signed_out";
inline constexpr std::string_view kCalendarAccountChanged = "calendar:account_changed";
inline constexpr std::string_view kCaptureInterruptedWithAudio =
    "This recording was interrupted. Saved partial audio and any available transcript are on this computer. The "
    "meeting is incomplete.";
inline constexpr std::string_view kCaptureInterruptedWithoutAudio =
    "This recording was interrupted. Its available transcript was saved, but this recording mode did not retain "
    "audio. The meeting is incomplete.";

// The envelope's data is the loaded meeting (loaded_session_to_json).
core::Task<host::CommandEnvelope<core::Json>> load_session_view(host::AppHandle app, SessionManager& manager,
                                                                    std::string session_id,
                                                                    std::optional<std::string> expected_account_scope,
                                                                    std::optional<std::string> calendar_request_id);

// The command as the bridge calls it.
core::Task<host::CommandEnvelope<core::Json>> load_session(std::string session_id,
                                                               std::optional<std::string> expected_account_scope,
                                                               std::optional<std::string> calendar_request_id,
                                                               SessionManagerState& state, host::AppHandle app);

}  // namespace quorvil::sessions
