/*
 * Stops a meeting's capture and reports whether that was done in time and without touching another
 * capture. The account, recording generation and meeting are fixed at the start, and looks at the
 * current state are compared with them until the capture may be acted on. The stop then runs under
 * the transition lock and checks the same facts again, because they can change across an await.
 * What is learned on the way, the capture's handle and whether a stop was seen, stays in the
 * expectation across retries.
 */
#include "selfcheck/recording/settle_check_capture.h"

#include <algorithm>

#include "capture/audio_pipeline_state.h"
#include "host/recording_generation.h"
#include "host/transition_lock.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"

namespace quorvil::selfcheck::recording {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = CaptureSettleSnapshot::Kind;

std::optional<std::uint64_t> account_now() {
  auto scope = storage::active_account_scope();
  if (!scope) return std::nullopt;
  return static_cast<std::uint64_t>(*scope);
}

void describe_capture(const capture::AudioPipelineHandle& handle, CaptureSettleSnapshot& seen) {
  seen.kind = Kind::Capture;
  if (handle.capture_identity) seen.capture_account = handle.capture_identity->account_id;
  // The address of the kept audio serves as the capture's identity; here it is compared, not
  // dereferenced.
  seen.capture_handle = handle.kept_pcm.get();
  seen.stop_requested = handle.stop_flag->load();
  seen.failure_handled = handle.failure_claimed->load();
}

// The same expectation, the account and generation unchanged and the meeting still current.
bool still_owned(const CaptureSettleExpectation& expected, const CaptureSettleSnapshot& seen) {
  return seen.account == expected.account && seen.recording_generation == expected.recording_generation &&
         seen.meeting == expected.meeting;
}

struct Settle {
  host::AppHandle app;
  CaptureSettleExpectation expected;
  Clock::time_point overall;
  Clock::time_point early;
  CaptureSettleLimits limits;
};

// A look taken before the overall deadline and judged; Fail when the deadline passed.
core::Task<SettleVerdict> look(Settle& settle) {
  auto seen = co_await capture_settle_snapshot(settle.app);
  // Tested after the await: a look that ended late is dropped before it can change the
  // expectation.
  if (Clock::now() >= settle.overall) co_return SettleVerdict::Fail;
  co_return judge_capture_settle(settle.expected, seen);
}

// The wait loop: answers the transition lock once the capture is the check's to stop.
core::Task<std::optional<host::TransitionLock::Guard>> wait_for_turn(Settle& settle) {
  while (true) {
    if (Clock::now() >= settle.overall) co_return std::nullopt;
    const auto verdict = co_await look(settle);
    if (verdict == SettleVerdict::Fail) co_return std::nullopt;
    // Chosen after the look, which may just have set stopping_seen: a stop in progress extends the
    // wait from the early deadline to the overall one.
    const auto deadline = settle.expected.stopping_seen ? settle.overall : settle.early;
    if (Clock::now() >= deadline) co_return std::nullopt;
    if (verdict == SettleVerdict::Act) {
      // A lock held elsewhere means another round, not a blocking wait. Once it is acquired the
      // state is looked at again, as it may have changed since the first look; if the answer is
      // now Wait, the lock is released before the sleep.
      if (auto transition = host::recording_transition_lock().try_acquire()) {
        const auto again = co_await look(settle);
        if (again == SettleVerdict::Fail) co_return std::nullopt;
        if (again == SettleVerdict::Act && Clock::now() < settle.overall) co_return std::move(transition);
      }
    }
    // With 30 ms left and a 100 ms poll the sleep is 30 ms; it is never negative.
    const auto left = std::chrono::duration_cast<Clock::duration>(settle.overall - Clock::now());
    co_await core::sleep_for(std::min<Clock::duration>(settle.limits.poll, std::max(left, Clock::duration::zero())));
  }
}

enum class StopOutcome { Stopped, Failed, Retry };

// The stop itself, with the transition lock held.
core::Task<StopOutcome> stop_owned_capture(Settle& settle) {
  auto& states = *settle.app.states;
  // The stop waits at most two seconds for the task: well inside the overall deadline.
  auto& autosave = states.state<live_transcription::TranscriptAutosaveState>();
  const bool autosave_stopped = co_await autosave.stop_transcript_autosave();
  if (!autosave_stopped || Clock::now() >= settle.overall) co_return StopOutcome::Failed;
  CaptureSettleSnapshot now;
  now.account = account_now();
  now.recording_generation = host::current_recording_generation();
  now.meeting = co_await states.state<sessions::SessionManagerState>().manager->current_session_id();
  if (!still_owned(settle.expected, now)) co_return StopOutcome::Failed;
  auto locked = co_await states.state<capture::AudioPipelineState>().lock();
  // An empty slot is success if no capture was ever seen; once one was pinned, its disappearance
  // is a failure.
  if (!locked) co_return settle.expected.capture_handle ? StopOutcome::Failed : StopOutcome::Stopped;
  auto* handle = locked.get();
  const bool same = handle->kept_pcm.get() == settle.expected.capture_handle && handle->capture_identity &&
                    handle->capture_identity->account_id == settle.expected.account;
  if (!same) co_return StopOutcome::Failed;
  // Another stop is under way. Returning releases the pipeline lock, and the caller's next round
  // the transition lock, so that stop can finish while the wait runs to the overall deadline.
  if (handle->stop_flag->load() && !handle->failure_claimed->load()) {
    settle.expected.stopping_seen = true;
    co_return StopOutcome::Retry;
  }
  const bool clean = co_await capture::stop_capture_gracefully(*handle);
  // The graceful stop is awaited, so account, generation and time are checked once more; on
  // failure the handle stays in its slot.
  if (!clean || account_now() != settle.expected.account ||
      host::current_recording_generation() != settle.expected.recording_generation || Clock::now() >= settle.overall) {
    co_return StopOutcome::Failed;
  }
  auto taken = std::move(*locked.handle);
  capture::stop_capture_pipeline_handle(*taken);
  co_return StopOutcome::Stopped;
}

}  // namespace

// Besides judging, this updates the expectation: the first capture seen is pinned, and a different
// one later fails. A stop flag without a handled failure means Wait; with one, or with no stop
// flag, Act. An empty slot is also Act if nothing was pinned, so that the stop step confirms it
// under the locks.
SettleVerdict judge_capture_settle(CaptureSettleExpectation& expected, const CaptureSettleSnapshot& seen) {
  if (!still_owned(expected, seen)) return SettleVerdict::Fail;
  switch (seen.kind) {
    case Kind::Busy:
      expected.stopping_seen = true;
      return SettleVerdict::Wait;
    case Kind::Empty:
      return expected.capture_handle ? SettleVerdict::Fail : SettleVerdict::Act;
    case Kind::Capture:
      break;
  }
  if (seen.capture_account != expected.account) return SettleVerdict::Fail;
  if (expected.capture_handle && expected.capture_handle != seen.capture_handle) return SettleVerdict::Fail;
  expected.capture_handle = seen.capture_handle;
  if (seen.stop_requested) {
    expected.stopping_seen = true;
    return seen.failure_handled ? SettleVerdict::Act : SettleVerdict::Wait;
  }
  if (seen.failure_handled) expected.stopping_seen = true;
  return SettleVerdict::Act;
}

core::Task<CaptureSettleSnapshot> capture_settle_snapshot(host::AppHandle app) {
  CaptureSettleSnapshot seen;
  seen.account = account_now();
  seen.recording_generation = host::current_recording_generation();
  seen.meeting = co_await app.states->state<sessions::SessionManagerState>().manager->current_session_id();
  // Does not wait: a held lock is itself an answer. The lock is released on return, so the
  // snapshot may be out of date when it is judged.
  auto locked = app.states->state<capture::AudioPipelineState>().try_lock();
  if (!locked) {
    seen.kind = Kind::Busy;
  } else if (*locked) {
    describe_capture(*locked->get(), seen);
  }
  co_return seen;
}

core::Task<bool> settle_check_capture(std::optional<std::string> meeting_id, host::AppHandle app,
                                      CaptureSettleLimits limits) {
  // Without a meeting nothing is stopped: true needs the pipeline lock free and its slot empty.
  if (!meeting_id) {
    auto locked = app.states->state<capture::AudioPipelineState>().try_lock();
    co_return locked && !*locked;
  }
  const auto started = Clock::now();
  // Both deadlines count from before the wait for the account guard, so that wait uses up part of
  // the time.
  Settle settle{app, {}, started + limits.overall, started + limits.early, limits};
  auto guard = co_await storage::acquire_account_switch_read_guard_within(limits.overall);
  if (!guard) co_return false;
  const auto account = account_now();
  if (!account) co_return false;
  settle.expected = {*meeting_id, *account, host::current_recording_generation(), nullptr, false};
  while (true) {
    auto transition = co_await wait_for_turn(settle);
    if (!transition) co_return false;
    const auto outcome = co_await stop_owned_capture(settle);
    if (outcome != StopOutcome::Retry) co_return outcome == StopOutcome::Stopped;
  }
}

}  // namespace quorvil::selfcheck::recording
