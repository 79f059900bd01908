// The seven calendar commands of the front end: the account scope the calendar windows send
// back, whether the context menu may offer a connection, and each provider's preview,
// connect, refresh, disconnect and events of a range. Each checks the calling window first
// and answers a short code on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "calendars/calendar_integrations.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"

namespace quorvil::calendars {

core::Task<core::Result<std::string>> get_calendar_connection_scope(std::int64_t user_id, host::CallingWindow window);
core::Task<core::Result<bool>> can_offer_calendar_connection(std::int64_t user_id,
                                                             std::shared_ptr<CalendarIntegrations> calendars,
                                                             host::CallingWindow window);
core::Task<core::Result<core::Json>> get_calendar_integration_preview(std::string account_scope,
                                                                      CalendarProvider provider,
                                                                      std::shared_ptr<CalendarIntegrations> calendars,
                                                                      host::AppHandle app, host::CallingWindow window);
core::Task<core::Result<core::Json>> connect_calendar_integration(std::string account_scope, CalendarProvider provider,
                                                                  std::shared_ptr<CalendarIntegrations> calendars,
                                                                  host::AppHandle app, host::CallingWindow window);
core::Task<core::Result<core::Json>> refresh_calendar_integration(std::string account_scope, CalendarProvider provider,
                                                                  std::shared_ptr<CalendarIntegrations> calendars,
                                                                  host::AppHandle app, host::CallingWindow window);
core::Task<core::Result<core::Json>> disconnect_calendar_integration(std::string account_scope,
                                                                     CalendarProvider provider,
                                                                     std::shared_ptr<CalendarIntegrations> calendars,
                                                                     host::AppHandle app, host::CallingWindow window);
// Events of [rangeStart, rangeEnd) in milliseconds since the epoch, at most 43 days.
core::Task<core::Result<core::Json>> list_calendar_integration_history(
    std::string account_scope, CalendarProvider provider, std::string connection_id, std::int64_t range_start,
    std::int64_t range_end, std::shared_ptr<CalendarIntegrations> calendars, host::AppHandle app,
    host::CallingWindow window);

}  // namespace quorvil::calendars
