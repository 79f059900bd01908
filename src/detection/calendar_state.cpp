#include "detection/calendar_state.h"

namespace quorvil::detection {

bool consume_calendar_open(CalendarState& state, const std::string& request_id, const std::string& session_id,
                           const std::string& account_scope_id, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(state.mutex);
  if (!state.pending_open) return false;
  auto& pending = *state.pending_open;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - pending.created);
  if (pending.consumed || age >= kCalendarOpenLifetime) return false;
  if (pending.request_id != request_id || pending.session_id != session_id ||
      pending.account_scope_id != account_scope_id) {
    return false;
  }
  pending.consumed = true;
  return true;
}

void clear_calendar_window_requests(CalendarState& state) {
  {
    std::lock_guard lock(state.mutex);
    state.pending_open.reset();
  }
  std::lock_guard lock(state.connection_setup_mutex);
  state.connection_setup_scope.reset();
}

std::optional<std::string> calendar_current_session_id(CalendarState& state, const std::string& account_scope) {
  std::lock_guard lock(state.current_session_mutex);
  if (!state.current_session || state.current_session->account_scope != account_scope) return std::nullopt;
  return state.current_session->session_id;
}

}  // namespace quorvil::detection
