/*
 * Measures how long after the end of a recording its summary preview was first displayed. A call
 * reads the stored preview, checks that it fits the session and attempt, claims the attempt in a
 * process-wide set and appends one event to the journal. Read and parse errors return before the
 * claim, so a later call can still record that attempt.
 */
#include "speakers/summary_preview_displayed.h"

#include <mutex>
#include <set>
#include <string>

#include "diagnostics/diagnostics_log.h"
#include "speakers/summary_preview.h"
#include "storage/session_record.h"
#include "storage/storage_error.h"

namespace quorvil::speakers {
namespace {

// Attempts whose first display is recorded; they stay until the process ends.
std::mutex g_displayed_mutex;
std::set<std::string, std::less<>> g_displayed_attempts;

// Inserts `attempt_id`; false when it was there already.
bool first_display_of(std::string_view attempt_id) {
  // Lookup and insertion are one step under the lock, so of two simultaneous calls for the same
  // attempt just one gets true.
  std::lock_guard lock(g_displayed_mutex);
  return g_displayed_attempts.emplace(attempt_id).second;
}

// A stop time missing from the file is read as 0, hence the lower bound of 1.
bool qualifies(const SummaryPreview& preview, std::string_view session_id, std::string_view attempt_id) {
  return preview.attempt_id == attempt_id && preview.session_id == session_id && preview.recording_stopped_at_ms >= 1 &&
         (!preview.content.empty() || preview.state == "complete");
}

}  // namespace

// Stopped at 1000 and displayed at 1450 gives 450; displayed at 900 gives 0.
std::uint64_t stop_to_display_ms(std::int64_t stopped, std::int64_t displayed) {
  std::int64_t difference = 0;
  // The difference overflows only when the signs differ: a negative `stopped` pushes it past the
  // upper limit, a positive one past the lower, which then counts as negative and gives 0.
  if (__builtin_sub_overflow(displayed, stopped, &difference)) {
    return stopped < 0 ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) : 0;
  }
  return difference < 0 ? 0 : static_cast<std::uint64_t>(difference);
}

core::Status record_summary_preview_displayed(const storage::StorageRoot& root, std::string_view session_id,
                                              std::string_view attempt_id, std::int64_t displayed_at_ms) {
  if (!storage::is_plain_path_component(session_id)) {
    return core::fail(storage::SessionStorageError::invalid_path("Invalid session ID").message());
  }
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return core::fail(scoped.error().message());
  const auto data = *scoped / session_id / "data";
  auto text = storage::read_utf8_file(data / "summary_preview.json");
  if (!text) return core::fail(text.error().detail());
  auto preview = parse_summary_preview(*text);
  if (!preview) return core::fail(preview.error().message);
  // The order matters: first_display_of marks the attempt, so a preview that does not qualify yet
  // must not reach it and use up the one recording. Neither case is an error.
  if (!qualifies(*preview, session_id, attempt_id) || !first_display_of(attempt_id)) return core::ok();

  core::Json details = core::Json::object();
  details["attempt_id"] = std::string(attempt_id);
  details["provisional"] = preview->state != "complete";
  details["stop_to_display_ms"] = stop_to_display_ms(preview->recording_stopped_at_ms, displayed_at_ms);
  diagnostics::append_diagnostics_event(data / "processing-timing", kSummaryFirstDisplayedEvent, std::move(details));
  return core::ok();
}

}  // namespace quorvil::speakers
