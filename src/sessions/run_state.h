// The active meeting's run state as the session manager sees it, and which changes each
// operation may make.
#pragma once

#include <expected>

#include "sessions/session_manager_error.h"
#include "storage/session_metadata.h"

namespace quorvil::sessions {

enum class RunStateChange {
  StartInNewMeeting,  // any state -> Recording
  Resume,             // Idle, Recording, Paused -> Recording (also a start in the prepared meeting)
  Pause,              // Recording, Paused -> Paused
  Reset,              // Processing, Ready, Executing, Completed, Error, Idle -> Idle
  Finish,             // Recording, Paused, Processing -> Processing
  Import,             // Idle -> Processing (an imported file instead of a recording)
  Fail,               // any state -> Error
};

// The state after `change`, or the refused transition {from, target of the change}.
std::expected<storage::SessionState, InvalidTransition> apply_run_state_change(storage::SessionState from, RunStateChange change);

}  // namespace quorvil::sessions
