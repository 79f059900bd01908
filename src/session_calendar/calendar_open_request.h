// Opening a meeting of the calendar, settings or chat window in the chat window: the asking
// window stores a request and the chat window hears of it ("calendar:open-session"), loads the
// meeting claiming the request, and reports the outcome, which goes back to the asking window
// ("calendar:open-result") before that window is hidden and the chat window brought forward.
#pragma once

#include <memory>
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

inline constexpr std::string_view kInvalidCalendarSession = "Invalid calendar session";
inline constexpr std::string_view kCalendarBusy = "calendar:busy";

core::Task<core::Result<core::Json>> request_open_calendar_session(std::string request_id, std::string session_id,
                                                                   std::string account_scope,
                                                                   sessions::SessionManagerState& sessions,
                                                                   std::shared_ptr<detection::CalendarState> calendar,
                                                                   host::AppHandle app, host::CallingWindow window);

// The live request nobody claimed yet, as {requestId, sessionId, accountScope}; null otherwise.
core::Json pending_calendar_session(std::shared_ptr<detection::CalendarState> calendar);

core::Json cancel_calendar_session_request(std::string request_id, std::shared_ptr<detection::CalendarState> calendar);

core::Result<core::Json> complete_calendar_session_request(std::string request_id, std::optional<std::string> error,
                                                           std::shared_ptr<detection::CalendarState> calendar,
                                                           host::AppHandle app);

// True once when the calendar window was opened to connect a calendar for `expected_scope`.
bool take_calendar_connection_setup(std::string expected_scope, std::shared_ptr<detection::CalendarState> calendar,
                                    host::CallingWindow window);

}  // namespace quorvil::session_calendar
