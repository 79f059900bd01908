// The one runner of the fixture tools the recording and import checks start: the child leads a
// process group of its own, and it counts as done only when it exited with status 0 within its
// limit and left nobody in that group. Anything else kills the whole group and waits for it to
// be gone; each check names the outcome with its own codes.
#pragma once

#include <chrono>

#include "core/runtime.h"
#include "selfcheck/owned_child.h"

namespace quorvil::selfcheck::recording {

enum class GroupChildOutcome {
  Succeeded,
  SpawnFailed,
  PidMissing,
  // The child was reaped and its group is gone after the kill; TimedOut when its limit had
  // passed.
  Failed,
  TimedOut,
  // The group was still there after the kill and the waits.
  CleanupFailed,
};

// How long a killed group has to disappear once its leader was reaped, and how often it is
// looked at meanwhile.
inline constexpr std::chrono::seconds kGroupGoneLimit{5};
inline constexpr std::chrono::milliseconds kGroupProbePeriod{20};

// The command's working directory and environment are the caller's; its three streams go to
// the null device and it gets a group of its own here.
core::Task<GroupChildOutcome> run_group_child(OwnedCommand command, std::chrono::nanoseconds limit);

// Whether any process of the group `pgid` is still there.
bool process_group_alive(pid_t pgid);

}  // namespace quorvil::selfcheck::recording
