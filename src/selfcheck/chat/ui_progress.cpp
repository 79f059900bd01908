/*
 * Merges what the driver saw in the chat window with what the check itself counted, and writes the
 * result as one record. The observers are copied out first, the merge then works on plain values,
 * and the bounds are checked before the disk is touched.
 */
#include "selfcheck/chat/ui_progress.h"

#include <nlohmann/json.hpp>

#include "selfcheck/check_file.h"

namespace quorvil::selfcheck::chat {

ChatTurns recorded_chat_turns() {
  ChatTurns turns;
  // The array position doubles as the registry's prompt kind, and later lookups by index rely on
  // that.
  for (std::size_t kind = 0; kind < turns.size(); ++kind) {
    turns[kind] = sealed_case::ChatObserverRegistry::process().get(static_cast<int>(kind));
  }
  return turns;
}

core::Status check_progress_bounds(const ProgressSnapshot& snapshot) {
  // Both limits are inclusive: a count of 100 passes and 101 is refused.
  if (snapshot.user_count > kProgressCountLimit || snapshot.current_assistant_count > kProgressCountLimit ||
      snapshot.current_text_length > kProgressTextLimit) {
    return check_failure("ui_progress_bounds_invalid");
  }
  return {};
}

UiProgress ui_progress_of(ProgressPhase phase, const ProgressSnapshot& snapshot, const sealed_case::UiCheckState& state,
                          const ChatTurns& turns) {
  UiProgress progress{.phase = phase,
                      .snapshot = snapshot,
                      .step = state.stage,
                      .send_commands = state.fixed_turns_sent,
                      .abort_commands = state.abort_commands};
  // Searching from the back finds the highest kind first: with kinds 0 and 2 recorded, kind 2 is
  // reported, even if it is still in flight.
  for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
    if (!*turn) continue;
    progress.turn_present = true;
    progress.tokens = (*turn)->tokens;
    progress.finals = (*turn)->finals;
    progress.errors = (*turn)->anomalies;
    progress.pending = (*turn)->in_flight;
    progress.final_matches = (*turn)->final_matched;
    break;
  }
  return progress;
}

core::Status write_ui_progress(const sealed_case::UiCheckState& state, const UiProgress& progress) {
  if (auto bounded = check_progress_bounds(progress.snapshot); !bounded) return bounded;
  return write_check_record(state.data_root / kUiProgressFile, progress);
}

}  // namespace quorvil::selfcheck::chat
