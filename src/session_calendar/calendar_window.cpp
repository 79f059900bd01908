/*
 * Opens, places and hides the calendar window. Opening checks incognito mode and the account,
 * records a show request for the chat window, retries the UI refresh until it is applied, then
 * shows the calendar on the main thread and starts a background sync for both providers. The scope
 * read at the start is carried along and compared again on the main thread. Both ways of hiding
 * first clear the window's requests in the calendar state and then tell the window that it is
 * hidden.
 */
#include "session_calendar/calendar_window.h"

#include <cmath>

#include "calendars/calendar_sync.h"
#include "desktop/chat_requests.h"
#include "desktop/main_thread_call.h"
#include "desktop/native_window.h"
#include "desktop/utility_windows.h"
#include "host/check_seam.h"
#include "session_calendar/calendar_current_session.h"
#include "session_calendar/session_calendar_listing.h"
#include "storage/account_scope.h"

namespace quorvil::session_calendar {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> active_scope() {
  auto active = storage::active_account_scope();
  if (!active) return std::nullopt;
  return storage::account_scope_for_user(*active);
}

// Runs `step` on the main thread and waits for its answer off the runtime's threads; `unavailable`
// when the main thread could not take the step or dropped it unanswered.
template <class T>
core::Task<core::Result<T>> on_main_thread(host::AppHandle app, std::function<core::Result<T>()> step,
                                           std::string_view unavailable) {
  auto wait = [app, step = std::move(step), unavailable] {
    return desktop::ask_main_thread<T>(
        app, std::nullopt, step, {.not_scheduled = unavailable, .timed_out = {}, .ended = unavailable});
  };
  co_return co_await core::Runtime::global().run_blocking(std::move(wait));
}

// The show request for the chat window, numbered and ruled as every other show request.
void record_chat_show_request(desktop::UiStateWrapper& ui, const host::CallingWindow& window) {
  const std::uint64_t number = ui.take_request_number();
  std::lock_guard lock(ui.mutex);
  (void)desktop::apply_visibility_request(ui.record, ui.hide_mark(), number, desktop::ChatbotMode::Pinned,
                                          desktop::chat_request_origin(window.label));
}

// Without a chat window, or a monitor for it, the calendar stays where it is. The placement is in
// physical pixels but the shell is given points, so the position is divided by the calendar
// window's own scale: x 560 at scale 2 becomes 280.
void place_on_chat_monitor(shell::Shell& shell) {
  auto monitor = shell.window_exists(kChatWindowLabel) ? shell.window_monitor(kChatWindowLabel) : std::nullopt;
  if (!monitor) return;
  auto state = shell.window_state(kCalendarWindowLabel);
  if (!state) return;
  const double scale = state->scale_factor > 0 ? state->scale_factor : 1;
  const auto placement = place_calendar_window(state->outer.size, scale, *monitor);
  if (placement.resize) (void)shell.set_window_size(kCalendarWindowLabel, *placement.resize);
  (void)shell.set_window_position(kCalendarWindowLabel,
                                  shell::Point{placement.position.x / scale, placement.position.y / scale});
}

core::Status show_window_step(const host::AppHandle& app, detection::CalendarState& calendar, const std::string& scope,
                              bool open_connections) {
  // These checks repeat those of `show_session_calendar`: that coroutine has been suspended since,
  // and the user may have signed out, switched account or gone incognito meanwhile.
  if (calendars::incognito_on(app)) return core::fail(std::string(kCalendarHidden));
  auto now = active_scope();
  if (!now) return core::fail(std::string(kCalendarSignedOut));
  if (*now != scope) return core::fail(std::string(kCalendarAccountChanged));
  QV_TRY(desktop::get_or_create_configured_window(app, kCalendarWindowLabel));
  shell::Shell& shell = *app.shell;
  QV_TRY(shell.unminimize_window(kCalendarWindowLabel));
  place_on_chat_monitor(shell);
  QV_TRY(desktop::native_show_window(app, kCalendarWindowLabel));
  QV_TRY(shell.focus_window(kCalendarWindowLabel));
  {
    std::lock_guard lock(calendar.connection_setup_mutex);
    // Written on every opening that gets this far, not just when connections are asked for: the
    // empty value wipes a setup that an earlier opening left untaken.
    calendar.connection_setup_scope = open_connections ? std::optional<std::string>(scope) : std::nullopt;
  }
  (void)shell.emit_to(kChatWindowLabel, "calendar:request-current-session", nullptr);
  (void)shell.emit_all("calendar:refresh", nullptr);
  return core::ok();
}

}  // namespace

// Works in two units: the fitted size is in points, the work area in pixels. With a fitted size of
// 400 by 300, scale 2 and a work area of 1920 by 1080 at (0, 25), the frame covers 800 by 600
// pixels and lands at x (1920 - 800) / 2 = 560 and y 25 + (1080 - 600) / 2 = 265.
CalendarPlacement place_calendar_window(shell::Size outer, double window_scale, const shell::MonitorInfo& monitor) {
  const double m = std::isfinite(monitor.scale_factor) && monitor.scale_factor > 0 ? monitor.scale_factor : 1;
  const auto fitted = desktop::fit_size_to_work_area(outer, window_scale, monitor.work_area.size, m);
  CalendarPlacement placement;
  if (fitted.changed) {
    placement.resize = shell::Size{static_cast<double>(fitted.width), static_cast<double>(fitted.height)};
  }
  const auto physical_width = static_cast<std::int64_t>(std::llround(static_cast<double>(fitted.width) * m));
  const auto physical_height = static_cast<std::int64_t>(std::llround(static_cast<double>(fitted.height) * m));
  const auto& area = monitor.work_area;
  // Whole numbers are halved, so an odd leftover loses its half pixel: 1921 - 800 gives 560. A
  // frame wider than the area gets a negative offset, such as (1000 - 1300) / 2 = -150.
  placement.position = shell::Point{
      area.position.x + static_cast<double>((static_cast<std::int64_t>(area.size.width) - physical_width) / 2),
      area.position.y + static_cast<double>((static_cast<std::int64_t>(area.size.height) - physical_height) / 2)};
  return placement;
}

core::Task<core::Result<core::Json>> show_session_calendar(std::optional<bool> open_connections,
                                                           desktop::UiStateWrapper& ui,
                                                           std::shared_ptr<detection::CalendarState> calendar,
                                                           std::shared_ptr<calendars::CalendarIntegrations> calendars,
                                                           host::AppHandle app, host::CallingWindow window) {
  // A check may watch every opening of the calendar window.
  host::check_seam().observe_calendar_opened();
  if (calendars::incognito_on(app)) co_return core::fail(std::string(kCalendarHidden));
  const auto scope = active_scope();
  if (!scope) co_return core::fail(std::string(kCalendarSignedOut));
  // Must come before the refresh below, which brings the windows in line with what is recorded
  // here.
  record_chat_show_request(ui, window);

  // The refresh answers no while another holds the UI state; a chat window that never comes in
  // line must not keep the command waiting for ever, so the tries end as the refresh's own do.
  bool applied = false;
  for (int attempt = 0; attempt < desktop::kUiRefreshAttempts && !applied; ++attempt) {
    if (attempt > 0) co_await core::sleep_for(5ms);
    std::function<core::Result<bool>()> refresh = [app] {
      return desktop::emit_ui_state_changed(app, desktop::WindowSync::ApplyWindows);
    };
    auto answer = co_await on_main_thread<bool>(app, std::move(refresh), kUiReconciliationUnavailable);
    // An error ends the command at once; the loop tries again when the refresh answers false, with
    // a pause of 5 ms before each new try.
    if (!answer) co_return core::fail(answer.error().message);
    applied = *answer;
  }
  if (!applied) co_return core::fail(std::string(kUiReconciliationUnavailable));

  // The step owns its copies of the scope and the shared state, so it does not depend on the
  // coroutine's parameters. No value for `open_connections` counts as false.
  std::function<core::Status()> step = [app, calendar, scope = *scope, open = open_connections.value_or(false)] {
    return show_window_step(app, *calendar, scope, open);
  };
  auto shown = co_await on_main_thread<void>(app, std::move(step), kCalendarWindowUnavailable);
  if (!shown) co_return core::fail(shown.error().message);

  for (auto provider : {calendars::CalendarProvider::Google, calendars::CalendarProvider::Outlook}) {
    calendars::spawn_background_calendar_sync(app, calendars, provider, *scope, true, true);
  }
  co_return core::Json();
}

// The event goes out before the close, while there is still a window to hear it. A window that
// does not exist counts as hidden, but a failed close is returned.
core::Result<core::Json> hide_session_calendar(std::shared_ptr<detection::CalendarState> calendar, host::AppHandle app) {
  detection::clear_calendar_window_requests(*calendar);
  shell::Shell& shell = *app.shell;
  (void)shell.emit_to(kCalendarWindowLabel, "calendar:hidden", nullptr);
  if (shell.window_exists(kCalendarWindowLabel)) QV_TRY(shell.close_window(kCalendarWindowLabel));
  return core::Json();
}

// Tolerates an absent calendar state or shell by skipping the steps that need it. Failures of the
// event and the hiding are dropped, as there is no result to carry them.
void hide_session_calendar_window(const host::AppHandle& app) {
  if (auto calendar = app.states->try_state<detection::CalendarState>()) detection::clear_calendar_window_requests(*calendar);
  if (!app.shell) return;
  (void)app.shell->emit_to(kCalendarWindowLabel, "calendar:hidden", nullptr);
  if (app.shell->window_exists(kCalendarWindowLabel)) (void)app.shell->hide_window(kCalendarWindowLabel);
}

}  // namespace quorvil::session_calendar
