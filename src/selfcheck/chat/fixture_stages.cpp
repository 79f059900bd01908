/*
 * Judges the chat check's checkpoints from the recorded turns, the agent server's status and what
 * the page observed, and moves the check's state on. admit_stage_step has to accept a step before
 * end_stage_step gets it, because the latter raises the stage counter without comparing it with
 * the step. The predicates in between only read; their verdict comes back in as `verified`. The
 * counter in UiCheckState doubles as the index into kFixtureStageSteps.
 */
#include "selfcheck/chat/fixture_stages.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "sealed_case/chat_observers.h"
#include "selfcheck/check_code.h"
#include "selfcheck/ui_check_report_file.h"
#include "selfcheck/ui_check_words.h"

namespace quorvil::selfcheck::chat {
namespace {

// The values are indexes into kFixtureStageSteps, so the order here must follow that table: kDrop
// is 4 and stands for kFixtureStageSteps[4]. Reordering one alone would record the wrong flags.
enum Stage : std::uint64_t {
  kChatReady,
  kCancelReady,
  kChatCancelled,
  kChatRecovered,
  kDrop,
  kFileRead,
  kTodoPlanned,
  kWriteDone,
  kUndoDone,
  kReloadDone,
};

constexpr std::uint64_t kReadyTurn = 0, kCancelTurn = 1, kRecoveryTurn = 2;

std::optional<std::uint64_t> stage_of(std::string_view step) {
  for (std::size_t i = 0; i < kFixtureStageSteps.size(); ++i) {
    if (kFixtureStageSteps[i] == step) return i;
  }
  return std::nullopt;
}

// Cancelled events are left out on purpose of the callers' differing needs: cancel_ready_verified
// wants none, chat_cancelled_verified exactly one.
bool has_no_ending(const sealed_case::ChatObserver& turn) {
  return turn.finals == 0 && turn.anomalies == 0;
}

// The verified stage's flags in the report, and what it changes beside them.
void record_verified_stage(sealed_case::UiCheckState& state, std::uint64_t stage) {
  sealed_case::UiCheckReport& report = state.report;
  switch (stage) {
    case kChatReady: report.chat_streamed = report.chat_final_matches = true; break;
    case kChatCancelled: report.cancellation_drained = true; break;
    case kChatRecovered: report.chat_recovered = true; break;
    case kFileRead: report.attached_read = true; break;
    case kTodoPlanned: report.plan_persisted = report.no_write_before_approval = true; break;
    case kWriteDone:
      report.execution_completed = report.output_matches = report.backups_intact = report.records_match = true;
      break;
    case kUndoDone:
      report.undo_restored = true;
      // From here on end_stage_step answers "reload" instead of "start". Clearing the loaded flag
      // on the next line means reload_shown cannot pass until the meeting has been loaded again.
      state.resume_reload = true;
      state.fixture_meeting_loaded = false;
      break;
    case kReloadDone:
      report.reload_matches = report.dom_evidence_matches = report.attachment_persisted = true;
      if (state.fresh_readback) report.fresh_process_readback = true;
      break;
    default: break;
  }
}

}  // namespace

std::optional<std::string_view> fixture_stage_step(std::uint64_t index) {
  if (index >= kFixtureStageSteps.size()) return std::nullopt;
  return kFixtureStageSteps[index];
}

std::string ui_failure_code(std::uint64_t index) {
  // After the last stage is verified the counter is 10, one past kReloadDone, and a failure then
  // belongs to the finish rather than to a stage.
  if (index > kReloadDone) return "ui_finish_failed";
  return "ui_" + std::string(kFixtureStageSteps[index]) + "_failed";
}

bool is_clean_turn(const sealed_case::ChatObserver& turn) {
  return !turn.in_flight && turn.final_matched && turn.finals == 1 && turn.anomalies == 0 &&
         turn.cancelled_events == 0;
}

bool cancel_completed_before_stop(const std::optional<sealed_case::ChatObserver>& cancel_turn) {
  // At least one final and no cancelled event means the reply ended by itself.
  // chat_cancelled_verified needs zero finals, so the two can't both hold for one turn.
  return cancel_turn && !cancel_turn->in_flight && cancel_turn->finals >= 1 && cancel_turn->cancelled_events == 0;
}

bool chat_ready_verified(const ChatTurns& turns, const Observed& observed) {
  const auto& turn = turns[kReadyTurn];
  return turn && is_clean_turn(*turn) && turn->tokens >= 1 && core::trim(turn->text) == sealed_case::ui_ready_markers() &&
         observed.bubble_visible && observed.partial_visible && !observed.error_visible;
}

bool cancel_ready_verified(const ChatTurns& turns, const std::optional<AgentSessionStatus>& status,
                           const Observed& observed) {
  // The turn, the server and the page must all show the reply still running; a turn that has
  // already ended fails here even if its tokens arrived.
  const auto& turn = turns[kCancelTurn];
  return turn && turn->in_flight && turn->tokens >= 1 && has_no_ending(*turn) && turn->cancelled_events == 0 &&
         status && status->own_busy && observed.partial_visible && observed.controls_locked;
}

bool chat_cancelled_verified(const ChatTurns& turns, const std::optional<AgentSessionStatus>& status,
                             const Observed& observed) {
  const auto& turn = turns[kCancelTurn];
  return turn && !turn->in_flight && turn->cancelled && has_no_ending(*turn) && turn->cancelled_events == 1 &&
         status && status->all_idle && !status->own_busy && !observed.controls_locked;
}

bool chat_recovered_verified(const ChatTurns& turns, const Observed& observed) {
  const auto& turn = turns[kRecoveryTurn];
  return turn && is_clean_turn(*turn) && observed.bubble_visible && !observed.controls_locked;
}

bool is_edited_content(std::string_view bytes) {
  // Drops at most one line feed, so a text ending in two keeps one for the comparison.
  if (bytes.ends_with('\n')) bytes.remove_suffix(1);
  return bytes == kUiEditedContent;
}

bool reload_shown(const sealed_case::UiCheckState& state, const Observed& observed) {
  // A fresh process needs one webview probe; a reload within the same process needs two, so a
  // single probe doesn't pass as a reload.
  const std::uint64_t mounts = state.fresh_readback ? 1 : 2;
  return state.fixture_meeting_loaded && state.webview_probes >= mounts && observed.reload_visible &&
         observed.bubble_visible && observed.attachment_visible && !observed.file_card_visible;
}

core::Json checkpoint_answer_json(const CheckpointAnswer& answer) {
  core::Json json{{"ready", answer.ready}, {"phase", answer.phase}};
  if (answer.resume) json["resume"] = *answer.resume;
  return json;
}

core::Status admit_stage_step(const sealed_case::UiCheckState& state, std::string_view step) {
  // Past the last stage the optional is empty and unequal to any step, so further stage steps are
  // refused as out of order.
  if (fixture_stage_step(state.stage) != step) return check_failure("checkpoint_out_of_order");
  if (!state.session_id) return check_failure("Observed UI session is unavailable");
  return {};
}

core::Result<CheckpointAnswer> answer_late_cancel(sealed_case::UiCheckState& state) {
  // The stage counter stays where it is and the answer carries no `resume`. Unlike in
  // end_stage_step, a failed report write is returned as the error.
  state.report.phase = "cancel_completed_before_stop";
  if (auto written = write_ui_check_report(state); !written) return std::unexpected(written.error());
  return CheckpointAnswer{.ready = false, .phase = state.report.phase};
}

core::Result<CheckpointAnswer> end_stage_step(sealed_case::UiCheckState& state, std::string_view step, bool verified,
                                              const Observed& observed, bool attachment_unchanged) {
  const auto stage = stage_of(step);
  if (!stage) return check_failure("checkpoint_out_of_order");
  // Refused before anything is changed, so the stage, flags and phase stay as they were.
  if (verified && *stage == kChatCancelled && state.abort_commands != 1) return check_failure("actual_abort_required");
  state.report.originals_intact = attachment_unchanged;
  // A visible error doesn't change the phase at the cancel stage. Elsewhere it replaces the
  // waiting phase, but a verified step overwrites either one below.
  const bool error_shown = observed.error_visible && *stage != kChatCancelled;
  state.report.phase = (error_shown ? "ui_error_visible" : "waiting_" + std::string(step));
  if (verified) {
    record_verified_stage(state, *stage);
    // Goes up by exactly one per verified step: verifying kDrop takes the counter from 4 to 5,
    // after which admit_stage_step refuses a repeated drop.
    ++state.stage;
    state.report.phase = "verified_" + std::string(step);
  }
  // The answer stands whether or not the report could be written; the next write tries again.
  (void)write_ui_check_report(state);
  return CheckpointAnswer{
      .ready = verified, .phase = state.report.phase, .resume = state.resume_reload ? "reload" : "start"};
}

}  // namespace quorvil::selfcheck::chat
