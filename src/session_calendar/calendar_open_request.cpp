/*
 * Passes a request to open a meeting from the asking window to the chat window, and the outcome
 * back. The exchange runs through one slot, `pending_open` in the calendar state, used under
 * `calendar->mutex`: a request fills it, the chat window may look at it, and cancelling or
 * completing empties it when the request id matches. A filled slot refuses further requests until
 * it is emptied or its lifetime runs out. Events and window calls are made after that lock is
 * released.
 */
#include "session_calendar/calendar_open_request.h"

#include "calendars/calendar_sync.h"
#include "desktop/native_window.h"
#include "host/check_seam.h"
#include "session_calendar/calendar_current_session.h"
#include "session_calendar/calendar_window.h"
#include "session_calendar/session_calendar_listing.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"

namespace quorvil::session_calendar {
namespace {

using Clock = std::chrono::steady_clock;

// The age is cut to whole seconds before it is compared, so 1.9 s counts as 1 s. The steady clock
// keeps a changed wall clock from reviving or ending a request.
bool live(const detection::PendingCalendarOpen& request, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - request.created) < detection::kCalendarOpenLifetime;
}

// The refusal when nobody is signed in or another account than `scope` is.
std::optional<std::string_view> account_refusal(const std::string& scope) {
  auto active = storage::active_account_scope();
  if (!active) return kCalendarSignedOut;
  if (storage::account_scope_for_user(*active) != scope) return kCalendarAccountChanged;
  return std::nullopt;
}

bool busy_state(storage::SessionState state) {
  using enum storage::SessionState;
  return state == Recording || state == Paused || state == Processing || state == Executing;
}

core::Json open_session_payload(const detection::PendingCalendarOpen& request) {
  core::Json payload = core::Json::object();
  payload["requestId"] = request.request_id;
  payload["sessionId"] = request.session_id;
  payload["accountScope"] = request.account_scope_id;
  return payload;
}

// After a meeting opened: the asking calendar or settings window goes, the chat window comes
// forward; what the desktop refuses here is left as it is.
void bring_chat_forward(const host::AppHandle& app, const detection::PendingCalendarOpen& request) {
  // The calendar window has its own hiding routine, which also clears its stored requests. Another
  // window is hidden when the request says so, which leaves a chat window that asked itself in
  // place.
  if (request.source_label == kCalendarWindowLabel) {
    hide_session_calendar_window(app);
  } else if (request.hide_source_on_open && app.shell->window_exists(request.source_label)) {
    (void)app.shell->hide_window(request.source_label);
  }
  if (!app.shell->window_exists(kChatWindowLabel)) return;
  (void)desktop::native_show_window(app, kChatWindowLabel);
  (void)app.shell->focus_window(kChatWindowLabel);
}

}  // namespace

core::Task<core::Result<core::Json>> request_open_calendar_session(std::string request_id, std::string session_id,
                                                                   std::string account_scope,
                                                                   sessions::SessionManagerState& sessions,
                                                                   std::shared_ptr<detection::CalendarState> calendar,
                                                                   host::AppHandle app, host::CallingWindow window) {
  // A check may watch every request to open a meeting of the calendar.
  host::check_seam().observe_calendar_meeting_request(session_id, account_scope, request_id);
  // Held until the coroutine ends, so the account check and the storing of the request fall under
  // one guard. Taken later, a switch could come in between them.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  bool hide_source = false;
  if (window.label == "settings" || window.label == kCalendarWindowLabel) {
    hide_source = true;
  } else if (window.label != kChatWindowLabel) {
    co_return core::fail(std::string(kCalendarInvalidSource));
  }
  if (calendars::incognito_on(app)) co_return core::fail(std::string(kCalendarHidden));
  if (auto refusal = account_refusal(account_scope)) co_return core::fail(std::string(*refusal));
  if (request_id.empty() || request_id.size() > 128 || !storage::is_plain_path_component(session_id)) {
    co_return core::fail(std::string(kInvalidCalendarSession));
  }
  // Awaited before `calendar->mutex` is taken: a lock held across a suspension could be released
  // on another thread.
  if (busy_state(co_await sessions.manager->current_session_state())) co_return core::fail(std::string(kCalendarBusy));

  detection::PendingCalendarOpen request{request_id, session_id, account_scope, Clock::now(), false,
                                         window.label, hide_source};
  {
    std::lock_guard lock(calendar->mutex);
    // An expired request is simply overwritten. A live one blocks the newcomer even when it is
    // already claimed or has the same id, so two openings do not run side by side.
    if (calendar->pending_open && live(*calendar->pending_open, request.created)) {
      co_return core::fail(std::string(kCalendarBusy));
    }
    calendar->pending_open = request;
  }
  if (auto sent = app.shell->emit_to(kChatWindowLabel, "calendar:open-session", open_session_payload(request)); !sent) {
    co_return core::fail(sent.error().message);
  }
  co_return core::Json();
}

core::Json pending_calendar_session(std::shared_ptr<detection::CalendarState> calendar) {
  std::lock_guard lock(calendar->mutex);
  const auto& request = calendar->pending_open;
  if (!request || request->consumed || !live(*request, Clock::now())) return core::Json();
  return open_session_payload(*request);
}

// Matching on the id keeps a late cancel of an earlier request from dropping the one stored now.
// The answer is null whether or not something was cancelled.
core::Json cancel_calendar_session_request(std::string request_id, std::shared_ptr<detection::CalendarState> calendar) {
  std::lock_guard lock(calendar->mutex);
  if (calendar->pending_open && calendar->pending_open->request_id == request_id) calendar->pending_open.reset();
  return core::Json();
}

core::Result<core::Json> complete_calendar_session_request(std::string request_id, std::optional<std::string> error,
                                                           std::shared_ptr<detection::CalendarState> calendar,
                                                           host::AppHandle app) {
  std::optional<detection::PendingCalendarOpen> request;
  {
    std::lock_guard lock(calendar->mutex);
    // Taken out under the lock, so of two answers with the same id the second finds nothing. The
    // lifetime is not tested: an expired request that is still stored is answered all the same.
    if (calendar->pending_open && calendar->pending_open->request_id == request_id) {
      request = std::move(calendar->pending_open);
      // Moving from an optional leaves it holding a moved-from value; the reset is what empties
      // the slot.
      calendar->pending_open.reset();
    }
  }
  // A check may watch every answer to such a request.
  host::check_seam().observe_calendar_request_answered(
      request ? std::string_view(request->session_id) : std::string_view(), request_id, error.has_value());
  if (!request) return core::Json();
  if (auto refusal = account_refusal(request->account_scope_id)) return core::fail(std::string(*refusal));
  core::Json result = core::Json::object();
  result["requestId"] = request_id;
  result["error"] = error ? core::Json(*error) : core::Json();
  // The outcome is sent before any window changes, and a failed send returns here with the windows
  // as they were. With an error, or in incognito mode, the chat window is not brought forward.
  QV_TRY(app.shell->emit_to(request->source_label, "calendar:open-result", result));
  if (!error && !calendars::incognito_on(app)) bring_chat_forward(app, *request);
  return core::Json();
}

bool take_calendar_connection_setup(std::string expected_scope, std::shared_ptr<detection::CalendarState> calendar,
                                    host::CallingWindow window) {
  if (window.label != kCalendarWindowLabel || account_refusal(expected_scope)) return false;
  std::lock_guard lock(calendar->connection_setup_mutex);
  // An unset scope compares unequal to any string and is refused here too. A scope stored for
  // another account is left in place, not cleared.
  if (calendar->connection_setup_scope != expected_scope) return false;
  calendar->connection_setup_scope.reset();
  return true;
}

}  // namespace quorvil::session_calendar
