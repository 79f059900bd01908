// The chat window tells which meeting it shows (`set_calendar_current_session`), so that the
// meeting calendar can mark it; the calendar window hears of a change.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "detection/calendar_state.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "sessions/session_manager.h"

namespace quorvil::session_calendar {

inline constexpr std::string_view kCalendarInvalidSource = "calendar:invalid_source";
inline constexpr std::string_view kCalendarInvalidSession = "calendar:invalid_session";
inline constexpr std::string_view kCalendarStaleSession = "calendar:stale_session";
inline constexpr std::string_view kCalendarWindowLabel = "session-calendar";
inline constexpr std::string_view kChatWindowLabel = "chatbot";

// From the chat window only, under the account-switch read guard: the meeting (none: no
// meeting) for the active account, which must have its session.json; "calendar:current-session"
// goes to the calendar window when the slot changed.
core::Task<core::Result<core::Json>> set_calendar_current_session(std::optional<std::string> session_id,
                                                                  sessions::SessionManagerState& sessions,
                                                                  std::shared_ptr<detection::CalendarState> calendar,
                                                                  host::AppHandle app, host::CallingWindow window);

}  // namespace quorvil::session_calendar
