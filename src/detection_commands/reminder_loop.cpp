#include "detection_commands/reminder_loop.h"

#include "core/text.h"
#include "detection/detection_loop.h"
#include "host/app_spawn.h"
#include "host/transition_lock.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"

namespace quorvil::detection_commands {
namespace {

detection::CalendarProvider reminder_provider(calendars::CalendarProvider provider) {
  return provider == calendars::CalendarProvider::Google ? detection::CalendarProvider::Google
                                                         : detection::CalendarProvider::Outlook;
}

std::optional<std::string> trimmed_title(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  std::string text(core::trim(*title));
  if (text.empty()) return std::nullopt;
  return text;
}

core::Task<void> reminder_loop(host::AppHandle app, std::shared_ptr<MeetingDetectionState> state,
                               std::shared_ptr<calendars::CalendarIntegrations> integrations) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto next = detection::next_tick_after(start, detection::kCalendarReminderPeriod, std::chrono::steady_clock::now());
    co_await core::sleep_for(next - std::chrono::steady_clock::now());
    co_await calendar_reminder_step(app, state, integrations);
  }
}

}  // namespace

std::vector<detection::CalendarReminderCandidate> calendar_reminder_candidates(calendars::CalendarIntegrations& integrations,
                                                                               core::SystemTime now) {
  std::vector<detection::CalendarReminderCandidate> candidates;
  for (auto provider : {calendars::CalendarProvider::Google, calendars::CalendarProvider::Outlook}) {
    auto& slot = integrations.slot(provider);
    std::lock_guard lock(slot.state_lock);
    const auto* connection = std::get_if<calendars::CalendarConnection>(&slot.state);
    if (!connection) continue;
    for (const auto& event : connection->events) {
      const auto* timed = std::get_if<calendars::TimedSpan>(&event.timing);
      if (!timed || timed->start.instant > now || timed->end.instant <= now) continue;
      candidates.push_back({event.id, trimmed_title(event.title), reminder_provider(provider), timed->start.instant,
                            timed->end.instant});
    }
  }
  return candidates;
}

core::Task<void> calendar_reminder_step(host::AppHandle app, std::shared_ptr<MeetingDetectionState> state,
                                        std::shared_ptr<calendars::CalendarIntegrations> integrations) {
  if (!meeting_detection_preferences(app).enabled) co_return;
  auto account = co_await storage::acquire_account_switch_read_guard();
  const auto scope = storage::active_account_scope();
  if (!scope) co_return;
  detection::CalendarReminderTick tick;
  tick.account_scope = *scope;
  tick.candidates = calendar_reminder_candidates(*integrations, state->wall_now());
  if (!tick.candidates.empty()) {
    // Only looked at: the reminder never makes a recording start fail.
    tick.transition_taken = !host::recording_transition_lock().is_held();
    tick.busy = co_await detection_busy_state(app);
  }
  if (!meeting_detection_preferences(app).enabled) co_return;
  tick.now = state->now();
  tick.utc_now = state->wall_now();
  if (detection::run_calendar_reminder_tick(state->detection, std::move(tick))) emit_meeting_detection_snapshot(app, *state);
}

void spawn_calendar_reminder_loop(const host::AppHandle& app, std::shared_ptr<MeetingDetectionState> state,
                                  std::shared_ptr<calendars::CalendarIntegrations> integrations) {
  host::spawn_for_app(app, reminder_loop(app, std::move(state), std::move(integrations)),
                      host::TaskLength::UntilStopped);
}

}  // namespace quorvil::detection_commands
