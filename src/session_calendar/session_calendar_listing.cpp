/*
 * Answers the front end's calendar request by fixing the account scope, scanning that account's
 * folder through the runtime's `run_blocking`, and turning the meetings found into one JSON reply.
 * The account-switch guard is taken first and lives until the coroutine returns, so the scope in
 * the reply and the folder the scan resolves for itself are both read under it. Refusals and
 * failed scans come back as error results, without a partial list.
 */
#include "session_calendar/session_calendar_listing.h"

#include "core/clock.h"
#include "detection/calendar_state.h"
#include "host/managed_state.h"
#include "session_calendar/calendar_meeting_scan.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_root.h"

namespace quorvil::session_calendar {
namespace {

using Meetings = std::vector<SessionCalendarMeeting>;

// The range checked, then the account's folder resolved (nobody signed in: no meetings) and
// scanned.
core::Result<Meetings> scan_account_meetings(const storage::StorageRoot& store, std::int64_t range_start,
                                             std::int64_t range_end) {
  if (auto range = check_calendar_range(range_start, range_end); !range) return std::unexpected(range.error());
  auto root = storage::scoped_storage_root(store);
  if (!root) {
    // Only this kind becomes an empty list; other storage errors keep their own message and fail
    // the listing.
    if (root.error().kind() == storage::SessionStorageError::Kind::NotSignedIn) return Meetings{};
    return core::fail(root.error().message());
  }
  return scan_calendar_meetings(*root, range_start, range_end, core::unix_millis(core::now_utc()));
}

}  // namespace

core::Task<core::Result<core::Json>> list_session_calendar_events(std::int64_t range_start, std::int64_t range_end,
                                                                  sessions::SessionManagerState& state,
                                                                  host::AppHandle app) {
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  auto active = storage::active_account_scope();
  if (!active) co_return core::fail(std::string(kCalendarSignedOut));
  const std::string scope = storage::account_scope_for_user(*active);

  sessions::SessionManager& manager = *state.manager;
  // Stays empty unless the state is Recording or Paused, so a paused meeting counts as still being
  // recorded and is left out below.
  std::optional<std::string> recording;
  const auto session_state = co_await manager.current_session_state();
  if (session_state == storage::SessionState::Recording || session_state == storage::SessionState::Paused) {
    recording = co_await manager.current_session_id();
  }

  // The store and the range are captured by value, so the job does not refer to this coroutine's
  // locals.
  auto scan = [store = manager.store(), range_start, range_end]() -> core::Result<Meetings> {
    try {
      return scan_account_meetings(store, range_start, range_end);
    } catch (const std::exception&) {
      // The exception's own text is dropped for this fixed one; errors returned as results pass
      // through unchanged.
      return core::fail(std::string(kCalendarUnreadable));
    }
  };
  auto meetings = co_await manager.runtime().run_blocking(std::move(scan));
  if (!meetings) co_return std::unexpected(meetings.error());

  core::Json listed = core::Json::array();
  for (const auto& meeting : *meetings) {
    if (recording && meeting.id == *recording) continue;
    listed.push_back(calendar_meeting_to_json(meeting));
  }
  // Without registered states or a calendar state, `currentSessionId` is written as JSON null and
  // the meetings are still listed.
  auto calendar = app.states ? app.states->try_state<detection::CalendarState>() : nullptr;
  auto current = calendar ? detection::calendar_current_session_id(*calendar, scope) : std::nullopt;
  co_return core::Json{{"accountScope", scope},
                       {"currentSessionId", current ? core::Json(*current) : core::Json()},
                       {"meetings", std::move(listed)}};
}

}  // namespace quorvil::session_calendar
