/*
 * Turns the product's stop, undo, load and run events into counts and flags in the UI check's
 * state. Each hook makes its comparisons and changes in one callback of update_ui_check_state, so
 * they happen together under the state's lock, and with no state installed the callback never
 * runs. A to-do run takes two hooks: the start records its id, and the later done event has to
 * match that id. The refusal and readback queries at the end read the same state.
 */
#include "sealed_case/ui_check_observations.h"

#include "sealed_case/chat_observers.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::sealed_case {
namespace {

// The chat turn record of the UI self-check's cancel prompt.
constexpr int kCancelTurn = 1;
// The chat check's write and undo stages.
constexpr std::uint64_t kWriteStage = 7;
constexpr std::uint64_t kUndoStage = 8;

}  // namespace

void note_stop_for_ui_check(std::string_view session_id, const std::optional<std::string>& run_id) {
  // Fetched before the state is updated, so the registry is not called while the state's mutex is
  // held.
  const auto cancel_turn = ChatObserverRegistry::process().get(kCancelTurn);
  update_ui_check_state([&](UiCheckState& state) {
    if (state.native_import) {
      ++state.native_import->unexpected_events;
      return;
    }
    // An empty session id in the state equals no string, so before the check's meeting is known no
    // stop can match.
    if (state.session_id != session_id || !cancel_turn || run_id != cancel_turn->run_id) return;
    ++state.abort_commands;
    state.report.stop_command = true;
  });
}

void note_undo_for_ui_check(std::string_view session_id) {
  update_ui_check_state([&](UiCheckState& state) {
    if (state.native_import) {
      ++state.native_import->unexpected_events;
      return;
    }
    // Counted before the meeting and stage are compared, so a stray undo shows up as a surplus. An
    // undo at stage 7, for example, raises undo_commands to 1 and leaves undo_performed false.
    ++state.undo_commands;
    if (state.session_id != session_id || state.stage != kUndoStage) return;
    state.undo_performed = true;
    state.report.undo_command = true;
  });
}

void note_load_for_ui_check(std::string_view session_id) {
  update_ui_check_state([&](UiCheckState& state) {
    if (state.session_id != session_id) return;
    ++state.meeting_loads;
    state.fixture_meeting_loaded = true;
    state.report.reload_command = true;
  });
}

void note_run_for_ui_check(std::string_view run_id, std::string_view session_id, std::weak_ptr<const void> lifetime) {
  update_ui_check_state([&](UiCheckState& state) {
    if (state.native_import) {
      ++state.native_import->unexpected_events;
      return;
    }
    if (state.session_id != session_id || state.stage != kWriteStage) return;
    state.todo_run_id = std::string(run_id);
    // Only a weak handle is kept, so the check can ask whether the run is alive without prolonging
    // its life.
    state.todo_run_handle = WeakRunHandle{std::move(lifetime)};
    ++state.todo_runs;
    state.report.approve_command = true;
  });
}

void note_done_for_ui_check(std::string_view run_id, std::string_view session_id) {
  update_ui_check_state([&](UiCheckState& check) {
    // The stage is not compared here, because the run may end after the check has moved past the
    // write stage. The id alone ties the event to the recorded run, and with no run recorded
    // nothing matches.
    if (check.todo_run_id == run_id && check.session_id == session_id) check.todo_run_done = true;
  });
}

std::optional<std::string> refuse_during_fresh_readback() {
  bool refused = false;
  update_ui_check_state([&refused](UiCheckState& state) {
    if (!state.fresh_readback) return;
    state.business_action_attempted = true;
    refused = true;
  });
  if (refused) return std::string(kFreshReadbackRefusal);
  return std::nullopt;
}

bool in_ui_check_readback() {
  bool readback = false;
  (void)inspect_ui_check_state([&](const UiCheckState& state) { readback = state.fresh_readback; });
  return readback;
}

bool recording_ui_check_mode() {
  auto state = ui_check_state();
  return state && (state->mode == 5 || state->mode == 7);
}

}  // namespace quorvil::sealed_case
