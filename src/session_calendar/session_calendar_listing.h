// The meeting calendar's listing (`list_session_calendar_events`): the signed-in account's
// recorded meetings overlapping a range, the meeting being recorded left out, with the account
// scope and the meeting the chat window shows.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"

namespace quorvil::session_calendar {

inline constexpr std::string_view kCalendarSignedOut = "calendar:signed_out";
inline constexpr std::string_view kCalendarUnreadable = "Could not read meeting calendar";

// {accountScope, currentSessionId, meetings}, or the refusal's text.
core::Task<core::Result<core::Json>> list_session_calendar_events(std::int64_t range_start, std::int64_t range_end,
                                                                  sessions::SessionManagerState& state,
                                                                  host::AppHandle app);

}  // namespace quorvil::session_calendar
