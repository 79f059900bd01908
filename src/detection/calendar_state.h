// The calendar integration's pending request to open the meeting linked to an event: the
// meeting view's load consumes it once, within 20 seconds, for the account it was made for.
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

struct CalendarState {
  std::mutex mutex;
  std::optional<PendingCalendarOpen> pending_open;
};

inline constexpr std::chrono::seconds kCalendarOpenLifetime{20};

// Marks the pending request consumed when it matches all three ids, is not consumed yet and
// is younger than 20 whole seconds; false otherwise.
bool consume_calendar_open(CalendarState& state, const std::string& request_id, const std::string& session_id,
                           const std::string& account_scope_id,
                           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace quorvil::detection
