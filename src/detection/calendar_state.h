// The calendar windows' shared state, each slot under its own lock: the pending request to open
// a meeting in the chat window (the meeting view's load consumes it once, within 20 seconds,
// for the account it was made for), the meeting the chat window shows, and the account scope
// for which the calendar window was opened to connect a calendar.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace quorvil::detection {

struct PendingCalendarOpen {
  std::string request_id;
  std::string session_id;
  std::string account_scope_id;
  std::chrono::steady_clock::time_point created;
  bool consumed = false;
  // The window that asked, and whether it goes away once the meeting opened.
  std::string source_label;
  bool hide_source_on_open = false;
};

// The meeting the chat window shows, with the account scope it was shown under; no id when it
// shows none.
struct CalendarCurrentSession {
  std::string account_scope;
  std::optional<std::string> session_id;
};

struct CalendarState {
  std::mutex mutex;
  std::optional<PendingCalendarOpen> pending_open;
  std::mutex current_session_mutex;
  std::optional<CalendarCurrentSession> current_session;
  std::mutex connection_setup_mutex;
  std::optional<std::string> connection_setup_scope;
};

inline constexpr std::chrono::seconds kCalendarOpenLifetime{20};

// Marks the pending request consumed when it matches all three ids, is not consumed yet and
// is younger than 20 whole seconds; false otherwise.
bool consume_calendar_open(CalendarState& state, const std::string& request_id, const std::string& session_id,
                           const std::string& account_scope_id,
                           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The calendar window goes away: the open request and the connection set-up are forgotten, the
// chat window's meeting is kept.
void clear_calendar_window_requests(CalendarState& state);

// The chat window's meeting when it was shown under `account_scope`; none otherwise.
std::optional<std::string> calendar_current_session_id(CalendarState& state, const std::string& account_scope);

}  // namespace quorvil::detection
