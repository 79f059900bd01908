/*
 * Admits the recording UI case's actions one at a time and turns each outcome into report counters
 * or a case failure. The guard opens or closes the lease, remembers a resume's baseline and issues
 * a numbered ticket; the recorder later matches that ticket, clears the pending mark and counts.
 * Both change the case through update_recording_ui_state, so a check and the change it allows
 * belong to one update. A resume first gathers screenshot references through an installed loader,
 * kept in a slot with its own mutex, and a failure there leaves the case as it was.
 */
#include "sealed_case/recording_ui_guard.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/path_components.h"
#include "sealed_case/ui_check_case.h"
#include "storage/account_scope.h"

namespace quorvil::sealed_case {
namespace {

// The recording UI cases by their numbers.
constexpr int kRecordingUiCase = 5;
constexpr int kRecordingUiSystemCase = 7;

constexpr std::string_view kUiActionRejected = "recording_ui_action_rejected";
constexpr std::string_view kUiActionFailed = "recording_ui_action_failed";

// The mutex guards the loader, which is empty until one is installed; while it is empty a resume
// is refused.
struct ResumeLoaderSlot {
  std::mutex mutex;
  ResumeReferenceLoader loader;
};

ResumeLoaderSlot& resume_loader_slot() {
  static ResumeLoaderSlot slot;
  return slot;
}

std::unexpected<core::Error> ui_refusal(std::string_view message) { return core::fail(std::string(message)); }

// A resume is checked against the case's meeting and its screenshots before the record is locked
// for the admission; these checks leave the record alone.
core::Result<std::set<std::string>> ui_resume_references(std::optional<std::string_view> session_id) {
  const auto state = recording_ui_state();
  if (!state || !state->session_id) return ui_refusal("Sealed recording UI session missing");
  if (!session_id || *session_id != *state->session_id) return ui_refusal("Sealed recording UI session changed");
  ResumeReferenceLoader loader;
  {
    // The loader is copied out so that it runs without the slot's lock: a slow loader then holds
    // up no install, and one that calls the installer cannot deadlock.
    std::lock_guard lock(resume_loader_slot().mutex);
    loader = resume_loader_slot().loader;
  }
  constexpr std::string_view kUnavailable = "Sealed recording UI references unavailable";
  if (!loader) return ui_refusal(kUnavailable);
  auto references = loader(*session_id);
  // The loader's own error is replaced by the fixed message. An empty set is a valid answer and
  // passes.
  if (!references) return ui_refusal(kUnavailable);
  return references;
}

// A start names no meeting; every other action names the case's, once it has one.
bool ui_meeting_matches(const RecordingUiCaseState& state, SealedAction action,
                     std::optional<std::string_view> given) {
  if (action == SealedAction::StartRecording) return true;
  if (!state.session_id) return !given;
  return given && *given == *state.session_id;
}

// Requires the exact step, so at step 5 a pause (5) can pass and a finish (9) is rejected. A
// readback admits only the load, and a pending action blocks the next one until its outcome is
// recorded.
bool ui_admissible(const RecordingUiCaseState& state, SealedAction action,
                std::optional<std::string_view> session_id) {
  return !(state.readback && action != SealedAction::LoadSession) && state.armed && !state.failure &&
         recording_ui_step(action) == state.step && is_recording_ui_storage_isolated(state) &&
         !state.pending_action && ui_meeting_matches(state, action, session_id);
}

// Runs at admission, before the command has done its work. Opening and closing both advance the
// notifier, so an old value stays recognisable after a reopening: from 4, a pause gives 5 and the
// resume 6, although the lease is open again.
void ui_open_or_close(RecordingUiCaseState& state, SealedAction action) {
  switch (action) {
    case SealedAction::PauseRecording:
    case SealedAction::FinishRecording:
    case SealedAction::DisableAiScreenshots:
      state.lease = false;
      ++state.notifier;
      break;
    case SealedAction::EnableAiScreenshots:
    case SealedAction::ResumeRecording:
      ++state.notifier;
      state.lease = true;
      break;
    default:
      break;
  }
}

// The report's counters of a successful action; false when it acted on another meeting.
bool count_ui_success(RecordingUiCaseState& state, SealedAction action, std::string_view session_id) {
  auto& report = state.report;
  if (action == SealedAction::StartRecording) {
    // The start gives the case its meeting; the outcomes of later actions are compared with it.
    state.session_id = std::string(session_id);
    report.starts += 1;
    report.start_clicked = true;
    return true;
  }
  // A case without a meeting compares unequal too, so no other action is counted before a start
  // has been recorded.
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
    case SealedAction::PauseRecording:
      report.pauses += 1;
      report.pause_confirmed = true;
      state.last_transition = std::chrono::steady_clock::now();
      break;
    case SealedAction::ResumeRecording: {
      report.resumes += 1;
      report.resume_confirmed = true;
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      // Keeps the time at 1 or more even when the clock stands at or before the epoch, so a
      // recorded resume never reads as 0.
      state.resume_time_ms = std::max<std::int64_t>(now, 1);
      break;
    }
    case SealedAction::FinishRecording:
      report.finishes += 1;
      report.finish_clicked = true;
      break;
    case SealedAction::LoadSession:
      report.loads += 1;
      break;
    case SealedAction::StartRecording:
    case SealedAction::DisableAiScreenshots:
      break;
  }
  return true;
}

}  // namespace

void install_resume_reference_loader(ResumeReferenceLoader loader) {
  std::lock_guard lock(resume_loader_slot().mutex);
  resume_loader_slot().loader = std::move(loader);
}

bool recording_ui_check_active() {
  const auto which = sealed_case::ui_check_case_number();
  return which == kRecordingUiCase || which == kRecordingUiSystemCase;
}

bool is_recording_ui_storage_isolated(const RecordingUiCaseState& state) {
  const auto account = storage::active_account_scope();
  // The sign is tested before the cast; otherwise an account of -1 would turn into
  // 18446744073709551615 and be compared as a real one.
  return account && *account >= 0 && static_cast<std::uint64_t>(*account) == state.account &&
         core::canonical_as_given(state.root);
}

core::Result<SealedTicket> guard_recording_ui_action(SealedAction action,
                                                     std::optional<std::string_view> session_id) {
  std::optional<std::set<std::string>> references;
  if (action == SealedAction::ResumeRecording) {
    // Loaded ahead of the update, so the loader does not run inside it. The case may change in
    // between, which is why the meeting is compared again during admission.
    auto loaded = ui_resume_references(session_id);
    if (!loaded) return std::unexpected(loaded.error());
    references = std::move(*loaded);
  }
  std::optional<SealedTicket> ticket;
  const bool installed = update_recording_ui_state([&](RecordingUiCaseState& state) {
    if (!ui_admissible(state, action, session_id)) return apply_recording_ui_failure(state, kUiActionRejected);
    ui_open_or_close(state, action);
    if (references) {
      // Keeps the totals as they stand at the resume, so that later growth can be told apart: with
      // 12 samples here, a later total of 20 means 8 came after it. An empty reference set still
      // records these baselines.
      state.references_at_resume = std::move(*references);
      state.samples_at_resume = state.report.samples;
      state.final_speech_events_at_resume = state.report.final_speech_events;
      state.zav_text_decisions_at_resume = state.report.zav_text_decisions;
      state.ai_references_at_resume = state.report.ai_references;
    }
    // The counter goes up before the ticket takes its value: from 4, the ticket and the record
    // both hold 5, and an outcome carrying 4 is not counted.
    state.pending_lease += 1;
    state.pending_action = true;
    ticket = SealedTicket{SealedCase::RecordingUi, state.pending_lease, action};
  });
  // A false return means there was no record to update; an update that rejected the action leaves
  // the ticket empty, which gives the second message.
  if (!installed) return ui_refusal("Sealed recording UI is not ready");
  if (!ticket) return ui_refusal("Sealed recording UI action is not ready");
  return *ticket;
}

void record_recording_ui_action(const SealedTicket& ticket, std::optional<std::string_view> session_id,
                                bool succeeded) {
  update_recording_ui_state([&](RecordingUiCaseState& state) {
    // count_ui_success stands last because it changes the record, so the other tests must all pass
    // before it runs.
    const bool recorded = succeeded && state.pending_action && state.pending_lease == ticket.sequence && session_id &&
                          is_recording_ui_storage_isolated(state) && count_ui_success(state, ticket.action, *session_id);
    state.pending_action = false;
    if (!recorded) apply_recording_ui_failure(state, kUiActionFailed);
  });
}

}  // namespace quorvil::sealed_case
