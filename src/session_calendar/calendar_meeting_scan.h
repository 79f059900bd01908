// The recorded meetings of one account's meeting folder placed on the calendar: each folder's
// record read, its start and end chosen (estimated for unfinished and old recordings), the
// meetings that overlap a range kept with their to-do counts, sorted by date and id. Reads
// only; a folder that cannot be read or dated is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::session_calendar {

inline constexpr std::string_view kInvalidCalendarRange = "Invalid calendar date range";
inline constexpr std::int64_t kLongestCalendarRangeMs = 8'035'200'000;  // 93 days

struct SessionCalendarMeeting {
  std::string id;
  std::string title;
  std::string date;
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;
  std::string source;
  bool time_estimated = false;
  std::optional<std::uint64_t> completed_todo_count;
  std::optional<std::uint64_t> total_todo_count;
};

core::Json calendar_meeting_to_json(const SessionCalendarMeeting& meeting);

struct TodoCounts {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
};

// "data/todos.json", else "todos.json": 0 and 0 when neither exists; none when the file cannot
// be read, is no array, or an item is not an object with one of the five to-do statuses.
std::optional<TodoCounts> count_session_todos(const std::filesystem::path& folder);

// Empty, reversed or longer than 93 days: kInvalidCalendarRange.
core::Status check_calendar_range(std::int64_t range_start, std::int64_t range_end);

// The meetings of `root` (the account's folder) overlapping [range_start, range_end); a
// missing root is an empty list, an unlistable one the directory error's text. `now_ms` bounds
// the live transcripts' times.
core::Result<std::vector<SessionCalendarMeeting>> scan_calendar_meetings(const std::filesystem::path& root,
                                                                         std::int64_t range_start,
                                                                         std::int64_t range_end, std::int64_t now_ms);

}  // namespace quorvil::session_calendar
