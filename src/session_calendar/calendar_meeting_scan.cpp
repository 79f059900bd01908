/*
 * Builds the calendar's list of meetings by reading every session folder under a root and keeping
 * those that overlap a time range. `scan_calendar_meetings` lists the folders first, then several
 * threads pass each one through `placed_meeting`, which reads the record, settles its times, tests
 * the range and counts the to-dos. Results and exceptions go into slots indexed like the folder
 * list, so the threads share only a counter and the outcome does not depend on their timing.
 */
#include "session_calendar/calendar_meeting_scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <thread>

#include "core/text.h"
#include "session_calendar/meeting_times.h"
#include "sessions/session_content.h"
#include "storage/session_record.h"

namespace quorvil::session_calendar {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kTodoStatuses = {"pending", "executing", "completed", "failed", "skipped"};

// Counts the calling thread too, so at most seven more are started.
constexpr std::size_t kScanThreads = 8;

core::Json optional_text(const std::optional<std::string>& text) { return text ? core::Json(*text) : core::Json(); }

template <class T>
core::Json optional_count(const std::optional<T>& count) {
  return count ? core::Json(*count) : core::Json();
}

// The folder's meeting with its times chosen, before the range test; none for a folder that
// is no meeting.
std::optional<SessionCalendarMeeting> read_meeting(const fs::path& folder, std::int64_t now_ms) {
  auto file = storage::read_session_record_file(folder);
  if (!file || !file->record) return std::nullopt;
  const storage::SessionMetadata& record = *file->record;
  SessionCalendarMeeting meeting;
  // A folder name on Linux can hold any bytes, while JSON text has to be valid UTF-8.
  meeting.id = core::sanitize_utf8(folder.filename().native());
  meeting.title = record.name;
  bool estimate = false;
  if (!record.meeting) {
    // A record without meeting data is listed only if its folder shows signs of a recording; its
    // times are then estimated from the creation date onwards.
    if (!sessions::session_has_recording_evidence(folder)) return std::nullopt;
    meeting.source = "legacy";
    meeting.date = record.created_at;
    estimate = true;
  } else {
    meeting.source = record.meeting->source;
    meeting.date = record.meeting->recorded_at;
    meeting.started_at = record.meeting->started_at;
    meeting.ended_at = record.meeting->ended_at;
    // A live meeting with no stored end may still be running or have stopped without writing one,
    // so its end is estimated.
    estimate = meeting.source == "live" && !record.meeting->ended_at;
  }
  if (auto estimated = estimate ? estimate_meeting_times(folder, record, now_ms) : std::nullopt) {
    // A stored start is kept over the estimated one, whereas the end is always taken from the
    // estimate.
    if (!meeting.started_at) meeting.started_at = std::move(estimated->started_at);
    meeting.ended_at = std::move(estimated->ended_at);
    meeting.time_estimated = true;
  }
  if (meeting.source == "imported") {
    // Both times of an imported meeting come from its date and duration, replacing any stored
    // ones. When they cannot be worked out both are cleared, and the range test falls back to the
    // date.
    auto imported = imported_meeting_times(meeting.date, record.duration_ms);
    meeting.started_at = imported ? std::optional(imported->started_at) : std::nullopt;
    meeting.ended_at = imported ? std::optional(imported->ended_at) : std::nullopt;
  }
  return meeting;
}

// Whether the meeting overlaps the range; a missing or unreadable end is set to none. False
// for a meeting that cannot be dated.
bool place_in_range(SessionCalendarMeeting& meeting, std::int64_t range_start, std::int64_t range_end) {
  auto start = calendar_time_millis(meeting.started_at ? *meeting.started_at : meeting.date);
  if (!start) return false;
  std::optional<std::int64_t> end = meeting.ended_at ? calendar_time_millis(*meeting.ended_at) : std::nullopt;
  // An end before the start is dropped, and the meeting is then placed by its start alone.
  if (!end || *end < *start) {
    end.reset();
    meeting.ended_at.reset();
  }
  // The range includes its start and excludes its end. For 1000 to 2000, a meeting from 500 to
  // 1001 is in and one from 500 to 1000 is out; without an end, a start at 1000 is in and one at
  // 2000 is out.
  if (*start >= range_end) return false;
  return end ? *end > range_start : *start >= range_start;
}

// The folder's meeting when it overlaps the range, with its to-do counts.
std::optional<SessionCalendarMeeting> placed_meeting(const fs::path& folder, std::int64_t range_start,
                                                     std::int64_t range_end, std::int64_t now_ms) {
  auto meeting = read_meeting(folder, now_ms);
  if (!meeting || !place_in_range(*meeting, range_start, range_end)) return std::nullopt;
  // To-dos are read only for meetings inside the range. If they cannot be counted, the meeting is
  // still listed, with both counts empty.
  if (auto counts = count_session_todos(folder)) {
    meeting->completed_todo_count = counts->completed;
    meeting->total_todo_count = counts->total;
  }
  return meeting;
}

}  // namespace

// Absent times and counts keep their keys, so each meeting has the same set of fields.
core::Json calendar_meeting_to_json(const SessionCalendarMeeting& meeting) {
  return core::Json{{"id", meeting.id},
                    {"title", meeting.title},
                    {"date", meeting.date},
                    {"startedAt", optional_text(meeting.started_at)},
                    {"endedAt", optional_text(meeting.ended_at)},
                    {"source", meeting.source},
                    {"timeEstimated", meeting.time_estimated},
                    {"completedTodoCount", optional_count(meeting.completed_todo_count)},
                    {"totalTodoCount", optional_count(meeting.total_todo_count)}};
}

// Tells no to-dos from unknown to-dos: a missing file gives 0 of 0, an unreadable or malformed one
// gives none. A list with the statuses completed, pending and completed gives 2 of 3.
std::optional<TodoCounts> count_session_todos(const fs::path& folder) {
  std::error_code ec;
  fs::path path = folder / "data" / "todos.json";
  if (!fs::exists(path, ec)) {
    path = folder / "todos.json";
    if (!fs::exists(path, ec)) return ec ? std::nullopt : std::optional(TodoCounts{});
  }
  auto list = core::read_json_file(path);
  if (!list || !list->is_array()) return std::nullopt;
  TodoCounts counts;
  for (const auto& item : *list) {
    if (!item.is_object()) return std::nullopt;
    auto status = item.find("status");
    if (status == item.end() || !status->is_string()) return std::nullopt;
    const auto& text = status->get_ref<const std::string&>();
    // One unknown status voids the whole count, so a partial total is never returned.
    if (std::ranges::find(kTodoStatuses, text) == kTodoStatuses.end()) return std::nullopt;
    ++counts.total;
    if (text == "completed") ++counts.completed;
  }
  return counts;
}

core::Status check_calendar_range(std::int64_t range_start, std::int64_t range_end) {
  std::int64_t span = 0;
  // The subtraction can overflow even for ordered bounds, for example from the lowest to the
  // highest 64-bit value. The overflow test therefore comes before `span` is compared.
  if (range_start >= range_end || __builtin_sub_overflow(range_end, range_start, &span) ||
      span > kLongestCalendarRangeMs) {
    return core::fail(std::string(kInvalidCalendarRange));
  }
  return core::ok();
}

core::Result<std::vector<SessionCalendarMeeting>> scan_calendar_meetings(const fs::path& root,
                                                                         std::int64_t range_start,
                                                                         std::int64_t range_end, std::int64_t now_ms) {
  if (auto range = check_calendar_range(range_start, range_end); !range) return std::unexpected(range.error());
  std::error_code ec;
  (void)fs::status(root, ec);
  // A root whose status cannot be read, such as one not created yet, gives an empty list; one that
  // exists but cannot be opened for listing is an error.
  if (ec) return std::vector<SessionCalendarMeeting>{};
  fs::directory_iterator it(root, ec);
  if (ec) return core::fail(ec.message());
  std::vector<fs::path> folders;
  std::optional<std::string> listing_error;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      listing_error = ec.message();
      break;
    }
    std::error_code status_error;
    if (!it->is_directory(status_error) || status_error) continue;
    folders.push_back(it->path());
  }
  // The folders are read on several threads; what they answer, and the first failure in the
  // listing's order, are as one reading them in turn would have them.
  std::vector<std::optional<SessionCalendarMeeting>> read(folders.size());
  std::vector<std::exception_ptr> failures(folders.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to one thread, so no two write the same slot and the
    // vectors need no lock.
    for (std::size_t i = next++; i < folders.size(); i = next++) {
      try {
        read[i] = placed_meeting(folders[i], range_start, range_end, now_ms);
      } catch (...) {
        // An exception leaving a thread's function would terminate the program, so it is stored
        // and rethrown on the calling thread.
        failures[i] = std::current_exception();
      }
    }
  };
  {
    // Three folders give two workers beside the caller; with none, no worker starts and `work`
    // returns at once.
    const std::size_t threads = std::min<std::size_t>(folders.size(), kScanThreads);
    // The `jthread` destructors join at the end of this block, so all slots are complete before
    // they are read below.
    std::vector<std::jthread> workers;
    for (std::size_t n = 1; n < threads; ++n) workers.emplace_back(work);
    work();
  }
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  if (listing_error) return core::fail(*listing_error);
  std::vector<SessionCalendarMeeting> meetings;
  for (auto& meeting : read) {
    if (meeting) meetings.push_back(std::move(*meeting));
  }
  // Directory iteration has no specified order, so sorting by date and then id gives the list a
  // repeatable one.
  std::ranges::stable_sort(meetings, [](const SessionCalendarMeeting& a, const SessionCalendarMeeting& b) {
    return a.date != b.date ? a.date < b.date : a.id < b.id;
  });
  return meetings;
}

}  // namespace quorvil::session_calendar
