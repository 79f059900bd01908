// The calendar reminder of the running program: once a second, the timed meetings of the
// connected calendars in progress are looked at and one is offered for note taking while the
// person is free. The set-up hook spawns it beside the detection poll.
#pragma once

#include <memory>
#include <vector>

#include "calendars/calendar_integrations.h"
#include "core/runtime.h"
#include "detection/reminder_tick.h"
#include "detection_commands/detection_services.h"
#include "host/app_handle.h"

namespace quorvil::detection_commands {

// The timed events of each connected calendar (Google, then Outlook, in their stored order)
// that started at or before `now` and end after it.
std::vector<detection::CalendarReminderCandidate> calendar_reminder_candidates(calendars::CalendarIntegrations& integrations,
                                                                               core::SystemTime now);

// One tick; the status is sent when the calendar suggestion was set or cleared.
core::Task<void> calendar_reminder_step(host::AppHandle app, std::shared_ptr<MeetingDetectionState> state,
                                        std::shared_ptr<calendars::CalendarIntegrations> integrations);

// Runs for the life of the process.
void spawn_calendar_reminder_loop(const host::AppHandle& app, std::shared_ptr<MeetingDetectionState> state,
                                  std::shared_ptr<calendars::CalendarIntegrations> integrations);

}  // namespace quorvil::detection_commands
