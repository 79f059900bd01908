// Command rows of the area "Session calendar window and calendar connections".
#include "app/bindings/bindings.h"
#include "calendars/calendar_commands.h"
#include "session_calendar/calendar_current_session.h"
#include "session_calendar/calendar_open_request.h"
#include "session_calendar/calendar_window.h"
#include "session_calendar/session_calendar_listing.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> calendar_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"list_session_calendar_events", &session_calendar::list_session_calendar_events, "rangeStart",
                     "rangeEnd", "state", "app">(),
      commands::bind<"show_session_calendar", &session_calendar::show_session_calendar, "openConnections", "state",
                     "state", "state", "app", "window">(),
      commands::bind<"hide_session_calendar", &session_calendar::hide_session_calendar, "state", "app">(),
      commands::bind<"take_calendar_connection_setup", &session_calendar::take_calendar_connection_setup,
                     "expectedScope", "state", "window">(),
      commands::bind<"request_open_calendar_session", &session_calendar::request_open_calendar_session, "requestId",
                     "sessionId", "accountScope", "state", "state", "app", "window">(),
      commands::bind<"pending_calendar_session", &session_calendar::pending_calendar_session, "state">(),
      commands::bind<"cancel_calendar_session_request", &session_calendar::cancel_calendar_session_request,
                     "requestId", "state">(),
      commands::bind<"complete_calendar_session_request", &session_calendar::complete_calendar_session_request,
                     "requestId", "error", "state", "app">(),
      commands::bind<"set_calendar_current_session", &session_calendar::set_calendar_current_session, "sessionId",
                     "state", "state", "app", "window">(),
      commands::bind<"get_calendar_connection_scope", &calendars::get_calendar_connection_scope, "userId", "window">(),
      commands::bind<"can_offer_calendar_connection", &calendars::can_offer_calendar_connection, "userId", "state",
                     "window">(),
      commands::bind<"get_calendar_integration_preview", &calendars::get_calendar_integration_preview, "accountScope",
                     "provider", "state", "app", "window">(),
      commands::bind<"connect_calendar_integration", &calendars::connect_calendar_integration, "accountScope",
                     "provider", "state", "app", "window">(),
      commands::bind<"refresh_calendar_integration", &calendars::refresh_calendar_integration, "accountScope",
                     "provider", "state", "app", "window">(),
      commands::bind<"disconnect_calendar_integration", &calendars::disconnect_calendar_integration, "accountScope",
                     "provider", "state", "app", "window">(),
      commands::bind<"list_calendar_integration_history", &calendars::list_calendar_integration_history,
                     "accountScope", "provider", "connectionId", "rangeStart", "rangeEnd", "state", "app", "window">());
  return kRows;
}

}  // namespace quorvil::app::bindings
