// The calendar windows' shared state: the calendar integration's pending request to open the
// meeting linked to an event (the meeting view's load consumes it once, within 20 seconds, for
// the account it was made for) and the meeting the chat window shows, under its own lock.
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
};

inline constexpr std::chrono::seconds kCalendarOpenLifetime{20};

// Marks the pending request consumed when it matches all three ids, is not consumed yet and
// is younger than 20 whole seconds; false otherwise.
bool consume_calendar_open(CalendarState& state, const std::string& request_id, const std::string& session_id,
                           const std::string& account_scope_id,
                           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The chat window's meeting when it was shown under `account_scope`; none otherwise.
std::optional<std::string> calendar_current_session_id(CalendarState& state, const std::string& account_scope);

}  // namespace quorvil::detection
