/*
 * Records which session the chat window shows, per account, and tells the calendar window when
 * that changes. The request passes the window, account and session tests in turn before
 * `store_current_session` touches the shared slot, so a refused request leaves the earlier value
 * in place.
 */
#include "session_calendar/calendar_current_session.h"

#include <sys/stat.h>

#include "session_calendar/session_calendar_listing.h"
#include "shell/shell.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_root.h"

namespace quorvil::session_calendar {
namespace {

// Stores {scope, id} unless the slot holds them already; true when it changed.
bool store_current_session(detection::CalendarState& calendar, const std::string& scope,
                           const std::optional<std::string>& session_id) {
  std::lock_guard lock(calendar.current_session_mutex);
  auto& slot = calendar.current_session;
  // The scope is part of the comparison, so the same id under another account is a change. An
  // empty slot also counts as changed when the first call brings no session.
  if (slot && slot->account_scope == scope && slot->session_id == session_id) return false;
  slot = detection::CalendarCurrentSession{scope, session_id};
  return true;
}

}  // namespace

core::Task<core::Result<core::Json>> set_calendar_current_session(std::optional<std::string> session_id,
                                                                  sessions::SessionManagerState& sessions,
                                                                  std::shared_ptr<detection::CalendarState> calendar,
                                                                  host::AppHandle app, host::CallingWindow window) {
  if (window.label != kChatWindowLabel) co_return core::fail(std::string(kCalendarInvalidSource));
  // Held until the coroutine ends, so the account is read, the session looked up and the slot
  // written under one guard. `sessions` is a reference used after this suspension and must outlive
  // the task.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  auto active = storage::active_account_scope();
  if (!active) co_return core::fail(std::string(kCalendarSignedOut));
  const std::string scope = storage::account_scope_for_user(*active);

  if (session_id) {
    // Tested before the id is joined to the root, since a separator or parent reference could lead
    // the path out of the account's folder.
    if (!storage::is_plain_path_component(*session_id)) co_return core::fail(std::string(kCalendarInvalidSession));
    auto root = storage::scoped_storage_root(sessions.manager->store());
    if (!root) co_return core::fail(root.error().message());
    struct stat status{};
    const auto record = *root / *session_id / "session.json";
    if (::stat(record.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      co_return core::fail(std::string(kCalendarStaleSession));
    }
  }
  // The slot's mutex is already released when the event goes out. The event carries no session,
  // only the news that the slot changed; repeating the same choice sends nothing.
  if (store_current_session(*calendar, scope, session_id) && app.shell) {
    (void)app.shell->emit_to(kCalendarWindowLabel, "calendar:current-session", nullptr);
  }
  co_return core::Json();
}

}  // namespace quorvil::session_calendar
