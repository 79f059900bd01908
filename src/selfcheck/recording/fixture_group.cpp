/*
 * Runs a child through spawn, a bounded wait and a status check, and kills its whole group unless
 * that check passes. The child leads its group, so its pid is also the group id used by the probes
 * and the kills.
 */
#include "selfcheck/recording/fixture_group.h"

#include <signal.h>

#include <cerrno>

namespace quorvil::selfcheck::recording {
namespace {

using Clock = std::chrono::steady_clock;

// Probes the group until it is gone or the limit passed; true when it is gone.
core::Task<bool> wait_group_gone(pid_t pgid) {
  const auto deadline = Clock::now() + kGroupGoneLimit;
  while (process_group_alive(pgid)) {
    if (Clock::now() >= deadline) co_return false;
    co_await core::sleep_for(kGroupProbePeriod);
  }
  co_return true;
}

}  // namespace

// Signal 0 delivers nothing and only tests for existence. EPERM means the group exists but may not
// be signalled, so it counts as alive.
bool process_group_alive(pid_t pgid) { return ::kill(-pgid, 0) == 0 || errno == EPERM; }

core::Task<GroupChildOutcome> run_group_child(OwnedCommand command, std::chrono::nanoseconds limit) {
  command.spawn.null_stdio = true;
  command.spawn.new_process_group = true;
  auto child = OwnedChild::start(command);
  if (!child) co_return GroupChildOutcome::SpawnFailed;
  const pid_t pid = child->pid();
  if (pid <= 0) co_return GroupChildOutcome::PidMissing;
  const auto started = Clock::now();
  // Capping at half the clock's maximum leaves room to add the wait to the current time without
  // overflow.
  const auto wait = limit > Clock::duration::max() / 2 ? Clock::duration::max() / 2
                                                       : std::chrono::duration_cast<Clock::duration>(limit);
  const bool exited = co_await child->wait_for_exit(wait);
  const bool timed_out = !exited;
  if (exited) {
    const auto status = child->process().try_wait();
    if (status && status->success() && !process_group_alive(pid)) co_return GroupChildOutcome::Succeeded;
  }
  const bool reaped = co_await kill_owned_child(*child);
  ::kill(-pid, SIGKILL);
  // The leader has to be reaped first: an unreaped child still belongs to its group, and the probe
  // would go on finding it.
  const bool gone = reaped && co_await wait_group_gone(pid);
  if (!gone) {
    ::kill(-pid, SIGKILL);
    co_return GroupChildOutcome::CleanupFailed;
  }
  const bool past_limit = timed_out || Clock::now() - started >= wait;
  co_return past_limit ? GroupChildOutcome::TimedOut : GroupChildOutcome::Failed;
}

}  // namespace quorvil::selfcheck::recording
