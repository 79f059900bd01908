/*
 * Opens a meeting for the front end and answers with its contents in an envelope. The outer
 * command asks the check seam for a ticket, runs the view load and records the outcome on that
 * ticket. The view load holds the account-switch guard and the transition lock, goes through the
 * refusals, loads through the session manager, and then sends the state, context-file and
 * interruption events. Refusals come before the manager is touched, so a refused open leaves the
 * current meeting alone.
 */
#include "sessions/session_open_command.h"

#include "desktop/incognito.h"
#include "detection/calendar_state.h"
#include "host/check_seam.h"
#include "host/error_event.h"
#include "host/transition_lock.h"
#include "sessions/context_files_event.h"
#include "sessions/session_state_publication.h"
#include "storage/account_switch_lock.h"
#include "storage/capture_recovery.h"

namespace quorvil::sessions {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;

// The refusal of a calendar-originated open, or none when it may go on.
std::optional<std::string_view> calendar_refusal(const host::AppHandle& app, const std::string& session_id,
                                                 const std::optional<std::string>& expected,
                                                 const std::string& request_id) {
  if (!expected) return kCalendarRequestExpired;
  const std::string& expected_scope = *expected;
  // The cases are told apart for the front end: no active account is signed out, while another
  // account or active incognito mode is an account change.
  auto active = storage::active_account_scope();
  if (!active) return kCalendarSignedOut;
  auto incognito = app.states ? app.states->try_state<desktop::IncognitoState>() : nullptr;
  if (storage::account_scope_for_user(*active) != expected_scope || (incognito && incognito->active.load())) {
    return kCalendarAccountChanged;
  }
  auto calendar = app.states ? app.states->try_state<detection::CalendarState>() : nullptr;
  // Comes last because the account refusals above return before the request is consumed. A missing
  // calendar state refuses as expired, whereas a missing incognito state above counts as not
  // incognito.
  if (!calendar || !detection::consume_calendar_open(*calendar, request_id, session_id, expected_scope)) {
    return kCalendarRequestExpired;
  }
  return std::nullopt;
}

}  // namespace

core::Task<Envelope> load_session_view(host::AppHandle app, SessionManager& manager, std::string session_id,
                                       std::optional<std::string> expected_account_scope,
                                       std::optional<std::string> calendar_request_id) {
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  // try_acquire does not wait: a running transition refuses the open at once. When taken, the lock
  // is held until the coroutine ends, so no transition can start halfway through the load.
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));

  if (calendar_request_id) {
    if (auto refusal = calendar_refusal(app, session_id, expected_account_scope, *calendar_request_id)) {
      co_return Envelope::failure(std::string(*refusal));
    }
  }

  // A check may refuse the load, or watch it to its end.
  if (auto refusal = host::check_seam().admit_meeting_load(session_id, expected_account_scope, calendar_request_id)) {
    co_return Envelope::failure(std::move(*refusal));
  }
  auto loaded = co_await manager.load_session_state(session_id);
  if (!loaded) {
    // The same message goes out twice, with a prefix in the error event and bare in the envelope.
    std::string text = loaded.error().message();
    host::emit_generic_error(app, "Failed to load session: " + text);
    co_return Envelope::failure(std::move(text));
  }

  host::check_seam().observe_meeting_loaded(session_id, expected_account_scope, calendar_request_id);
  // Sent after the load has succeeded, so listeners don't hear of a meeting that could not be
  // opened.
  sessions::publish_session_state(app, session_id, storage::SessionState::Idle);
  (void)emit_context_files_updated(app, co_await manager.current_context_files());

  // The interruption notice is an addition to the answer: if the recovery check fails or finds no
  // receipt, nothing is emitted and the open still succeeds.
  if (loaded->session.state == storage::SessionState::Error) {
    // The store the meeting was just read from.
    auto receipt = co_await manager.runtime().run_blocking(
        [&] { return verify_capture_recovery(manager.store(), session_id); });
    if (receipt && *receipt) {
      // A receipt with 0 pcm_bytes means that no audio was kept, so the message promises the
      // transcript alone.
      auto message = (*receipt)->pcm_bytes != 0 ? kCaptureInterruptedWithAudio : kCaptureInterruptedWithoutAudio;
      (void)host::emit_error_event(
          app, host::new_error_payload("AUDIO_CAPTURE_INTERRUPTED", std::string(message)));
    }
  }
  co_return Envelope::ok(loaded_session_to_json(*loaded));
}

core::Task<Envelope> load_session(std::string session_id, std::optional<std::string> expected_account_scope,
                                  std::optional<std::string> calendar_request_id, SessionManagerState& state,
                                  host::AppHandle app) {
  // A check may refuse the load before anything else, and is told how it ended.
  auto ticket = host::check_seam().guard_meeting_action(host::MeetingAction::LoadSession, session_id);
  // A refusal here ends the command without a ticket, so there is no outcome to record.
  if (!ticket) co_return Envelope::failure(std::move(ticket.error().message));
  // session_id is copied while the other arguments are moved, because it is needed again for the
  // record below.
  auto answer = co_await load_session_view(app, *state.manager, session_id, std::move(expected_account_scope),
                                           std::move(calendar_request_id));
  host::check_seam().record_meeting_action(*ticket, session_id, answer.success);
  co_return answer;
}

}  // namespace quorvil::sessions
