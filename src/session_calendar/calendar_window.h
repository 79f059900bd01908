// The meeting calendar window from the native side: `show_session_calendar` opens it centred on
// the chat window's work area, `hide_session_calendar` destroys it, and
// `hide_session_calendar_window` hides it when a meeting opened from it, on entering incognito
// mode and on an account switch.
#pragma once

#include <memory>
#include <optional>

#include "calendars/calendar_integrations.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "desktop/ui_state.h"
#include "detection/calendar_state.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "shell/shell.h"

namespace quorvil::session_calendar {

inline constexpr std::string_view kCalendarHidden = "calendar:hidden";
inline constexpr std::string_view kCalendarAccountChanged = "calendar:account_changed";
inline constexpr std::string_view kUiReconciliationUnavailable = "UI reconciliation is unavailable";
inline constexpr std::string_view kCalendarWindowUnavailable = "Calendar window is unavailable";

// Where the calendar window goes on a monitor: its frame shrunk to `size` logical points when
// it did not fit the work area with a margin of 16, and its position in physical pixels,
// centred on the work area (half the excess left of or above it when it is larger).
struct CalendarPlacement {
  std::optional<shell::Size> resize;
  shell::Point position;
  friend bool operator==(const CalendarPlacement& a, const CalendarPlacement& b) {
    const auto same = [](const std::optional<shell::Size>& x, const std::optional<shell::Size>& y) {
      return x.has_value() == y.has_value() && (!x || (x->width == y->width && x->height == y->height));
    };
    return same(a.resize, b.resize) && a.position.x == b.position.x && a.position.y == b.position.y;
  }
};

// `outer` is the window's outer size in physical pixels at `window_scale`.
CalendarPlacement place_calendar_window(shell::Size outer, double window_scale, const shell::MonitorInfo& monitor);

core::Task<core::Result<core::Json>> show_session_calendar(std::optional<bool> open_connections,
                                                           desktop::UiStateWrapper& ui,
                                                           std::shared_ptr<detection::CalendarState> calendar,
                                                           std::shared_ptr<calendars::CalendarIntegrations> calendars,
                                                           host::AppHandle app, host::CallingWindow window);

core::Result<core::Json> hide_session_calendar(std::shared_ptr<detection::CalendarState> calendar, host::AppHandle app);

// Forgets the window's requests, tells the calendar window it is being closed and hides it.
void hide_session_calendar_window(const host::AppHandle& app);

}  // namespace quorvil::session_calendar
