/*
 * Routes a guarded command to the self-check case that is running and answers with a ticket, no
 * ticket or a refusal. Actions other than a load must first pass the workflow and settings stage
 * guards, while a load in the settings stage has its own single admission. After that the
 * recording UI case is asked, then the whole-monitor case, whose record stays locked from the
 * check to the ticket. The recorder follows the case named in the ticket and, for the whole
 * monitor, matches its sequence with the pending one before counting.
 */
#include "sealed_case/sealed_case_guard.h"

#include <string>

#include "core/path_components.h"
#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/recording_ui_guard.h"
#include "storage/account_scope.h"
#include "sealed_case/check_stage_verifiers.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::sealed_case {
namespace {

constexpr std::string_view kHistoryLoadRejected = "settings_history_load_rejected";
constexpr std::string_view kActionRejected = "whole_monitor_action_rejected";
constexpr std::string_view kActionFailed = "whole_monitor_action_failed";
constexpr std::string_view kMonitorRejected = "Sealed monitor action rejected";

std::unexpected<core::Error> refusal(std::string_view message) { return core::fail(std::string(message)); }

// The settings-recovery case admits its one load of the case meeting; a refusal counts as an
// unexpected action of its report.
core::Status admit_settings_load(std::optional<std::string_view> session_id) {
  auto locked = sealed_case::lock_settings_recovery_state();
  if (!locked) return std::unexpected(locked.error());
  // A fixture error goes back unchanged and counts no unexpected action.
  if (auto fixture = sealed_case::verify_settings_recovery_fixture(*locked); !fixture) return fixture;
  auto& state = **locked;
  // The recovery step: 13 in a first process, 23 in the fresh one.
  const std::uint8_t history_step = state.fresh ? 23 : 13;
  if (!state.case_meeting_loaded && session_id && *session_id == state.session_id && state.step == history_step) {
    // The admission is used up here, not when the load ends, so a second load of the same meeting
    // is refused.
    state.case_meeting_loaded = true;
    return core::ok();
  }
  // Each refusal adds to the count and overwrites an earlier failure.
  ++state.progress.unexpected_actions;
  state.failure = kHistoryLoadRejected;
  return refusal(kHistoryLoadRejected);
}

// A start names no meeting; every other action names the case's, once it has one.
bool meeting_matches(const WholeMonitorCaseState& state, SealedAction action, std::optional<std::string_view> given) {
  if (action == SealedAction::StartRecording) return true;
  if (!state.session_id) return !given;
  return given && *given == *state.session_id;
}

// The caller must hold the record's mutex, since the checks and the changes after them rely on one
// unchanged state.
core::Result<std::optional<SealedTicket>> admit_whole_monitor_action(WholeMonitorCaseState& state, SealedAction action,
                                                                     std::optional<std::string_view> session_id) {
  // The step must match exactly: at step 8 a finish can pass, while a manual screenshot (3) fails
  // the case. A second action is also rejected while a ticket is still pending.
  if (!state.mounted_ready || state.failure_code || whole_monitor_step(action) != state.case_step ||
      !is_isolated_ui_check_storage(state) || state.pending_ticket ||
      (state.readback && action != SealedAction::LoadSession) || !meeting_matches(state, action, session_id)) {
    record_whole_monitor_failure(state, kActionRejected);
    return refusal(kMonitorRejected);
  }
  if (action == SealedAction::EnableAiScreenshots || action == SealedAction::FinishRecording) {
    // Enabling opens the case and finishing closes it. Either one advances the epoch, so a value
    // read earlier no longer equals the current one.
    state.sealed_case_open = action == SealedAction::EnableAiScreenshots;
    state.epoch->fetch_add(1);
  }
  // The counter is not reset when a ticket is cleared, so a late ticket cannot match a newer one:
  // after ticket 3 the next is 4.
  state.ticket_counter += 1;
  state.pending_ticket = state.ticket_counter;
  return SealedTicket{SealedCase::WholeMonitor, state.ticket_counter, action};
}

// The report's counters of a successful action; false when it acted on another meeting.
bool count_success(WholeMonitorCaseState& state, SealedAction action, std::string_view session_id) {
  auto& report = state.report;
  if (action == SealedAction::StartRecording) {
    state.session_id = std::string(session_id);
    report.starts += 1;
    return true;
  }
  // Tested before a counter moves; a case without a meeting compares unequal as well.
  if (session_id != state.session_id) return false;
  switch (action) {
    case SealedAction::EnableAiScreenshots:
      report.ai_enables += 1;
      report.ai_enabled = true;
      break;
    case SealedAction::ManualScreenshot:
      report.manual_captures += 1;
      report.manual_saved = true;
      break;
    case SealedAction::FinishRecording:
      report.finishes += 1;
      break;
    case SealedAction::LoadSession:
      report.loads += 1;
      break;
    // Pause, resume and disable have no step in this case, so they have no counter here.
    default:
      break;
  }
  return true;
}

}  // namespace

bool is_isolated_ui_check_storage(const WholeMonitorCaseState& state) {
  const auto account = storage::active_account_scope();
  return account && *account == state.account && sealed_case::is_standalone_ui_root(state.root) &&
         core::canonical_as_given(state.root) &&
         core::same_components(storage::configured_sessions_root(), state.root / "sessions");
}

core::Result<std::optional<SealedTicket>> guard_sealed_case_action(SealedAction action,
                                                                   std::optional<std::string_view> session_id) {
  // A load skips the guarded-stage refusals, because the settings stage has to admit one itself.
  if (action != SealedAction::LoadSession) {
    if (auto refused = sealed_case::refuse_during_guarded_stages()) return refusal(*refused);
  } else if (sealed_case::is_settings_check_active()) {
    if (auto admitted = admit_settings_load(session_id); !admitted) return std::unexpected(admitted.error());
  }
  if (recording_ui_check_active()) return guard_recording_ui_action(action, session_id);
  if (!whole_monitor_check_active()) return std::nullopt;
  WholeMonitorCase* record = whole_monitor_case();
  if (!record) return refusal("Sealed monitor case not ready");
  std::lock_guard lock(record->mutex);
  return admit_whole_monitor_action(record->state, action, session_id);
}

void record_sealed_case_action(const std::optional<SealedTicket>& ticket, std::optional<std::string_view> session_id,
                               bool succeeded) {
  if (!ticket) return;
  if (ticket->which == SealedCase::RecordingUi) return record_recording_ui_action(*ticket, session_id, succeeded);
  WholeMonitorCase* record = whole_monitor_case();
  if (!record) return;
  std::lock_guard lock(record->mutex);
  auto& state = record->state;
  // count_success comes last because it changes the report, so a wrong ticket, a missing meeting
  // or storage that is not the case's stops the chain first. A cleared pending ticket equals no
  // sequence, which keeps one outcome from being counted twice.
  const bool recorded = succeeded && state.pending_ticket == ticket->sequence && session_id &&
                        is_isolated_ui_check_storage(state) && count_success(state, ticket->action, *session_id);
  state.pending_ticket.reset();
  if (!recorded) record_whole_monitor_failure(state, kActionFailed);
}

}  // namespace quorvil::sealed_case
