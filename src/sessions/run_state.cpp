/*
 * Maps the current state and a requested change to the next state, or to the refused pair, without
 * storing anything; the caller has to apply the result itself.
 */
#include "sessions/run_state.h"

namespace quorvil::sessions {

std::expected<storage::SessionState, InvalidTransition> apply_run_state_change(storage::SessionState from, RunStateChange change) {
  using enum storage::SessionState;
  auto refuse = [from](storage::SessionState to) { return std::unexpected(InvalidTransition{from, to}); };
  switch (change) {
    case RunStateChange::StartInNewMeeting:
      return Recording;
    case RunStateChange::Resume:
      if (from == Idle || from == Recording || from == Paused) return Recording;
      return refuse(Recording);
    case RunStateChange::Pause:
      if (from == Recording || from == Paused) return Paused;
      return refuse(Paused);
    case RunStateChange::Reset:
      // This case lists the refused states rather than the admitted ones, so a state added to the
      // enum later would be resettable unless it is named here.
      if (from == Recording || from == Paused) return refuse(Idle);
      return Idle;
    case RunStateChange::Finish:
      if (from == Recording || from == Paused || from == Processing) return Processing;
      return refuse(Processing);
    case RunStateChange::Import:
      if (from == Idle) return Processing;
      return refuse(Processing);
    case RunStateChange::Fail:
      return Error;
  }
  // Reached when `change` holds no named enumerator; with no target to report, the refusal names
  // `from` twice.
  return refuse(from);
}

}  // namespace quorvil::sessions
