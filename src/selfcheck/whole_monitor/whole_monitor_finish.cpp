/*
 * Takes the case from its start to its verdict: it starts the run, polls the case state until it
 * finishes, fails or times out, winds everything down and then judges the report. That state is
 * read and changed in `with_whole_monitor_case` callbacks, and values are copied out because a
 * plain lambda cannot `co_await` for the coroutine around it. The polling loop also carries out
 * the two incognito transitions when the case step calls for them. Wind-down follows the wait
 * however it ended, and the report is weighed only afterwards. An accepted first run leaves a
 * checkpoint, a readback leaves none.
 */
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "capture/kept_pcm.h"
#include "desktop/chat_requests.h"
#include "desktop/incognito.h"
#include "sealed_case/sealed_case_guard.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "selfcheck/whole_monitor/incognito_transition.h"
#include "selfcheck/whole_monitor/meeting_proof.h"
#include "selfcheck/whole_monitor/stream_control.h"
#include "selfcheck/whole_monitor/whole_monitor_checkpoint.h"
#include "selfcheck/whole_monitor/whole_monitor_progress.h"
#include "selfcheck/whole_monitor/whole_monitor_run.h"
#include "selfcheck/worker_call.h"
#include "visual/captured_frame.h"
#include "visual/visual_evidence.h"
#include "visual_commands/finish_drain.h"

namespace quorvil::selfcheck {
namespace {

using sealed_case::WholeMonitorCaseState;
using sealed_case::WholeMonitorReport;
using Clock = std::chrono::steady_clock;

// Unix milliseconds, at least 1.
std::uint64_t transition_time_ms() {
  // The clamp has to come before the cast: a clock value of -5 would otherwise turn into
  // 18446744073709551611, whereas here both -5 and 0 give 1.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(visual::wall_clock_ms(), 1));
}

// What a pass copies out of the record.
struct PassView {
  bool settled = false;
  std::uint64_t step = 0;
  std::optional<std::string> session;
};

// A missing session and a failed load are errors with separate codes; a list that loads but is
// empty is passed on as it is.
core::Result<std::vector<visual::VisualReference>> case_evidence(const std::optional<std::string>& session) {
  if (!session) return check_failure("whole_monitor_session_missing");
  auto references = visual::load_visual_replay_evidence(*session);
  if (!references) return check_failure("whole_monitor_references_missing");
  return references;
}

// One transition with the captures drained, on a worker from start to end: the exclusive hold
// must be released on the thread that took it. `then` runs while it is still held.
core::Task<core::Status> transition_drained(const WholeMonitorRun& run, bool enter,
                                            std::function<core::Status()> then) {
  // Copies the app handle and the limit instead of reaching into `run` from the worker. Each step
  // depends on the one before: without the hold there is no transition, and without the transition
  // `then` does not run, so report flags and case step move only after the incognito step
  // succeeded.
  auto work = [app = run.app, limit = run.limits.transition_drain, enter, then = std::move(then)]() -> core::Status {
    auto hold = drain_capture_transitions(limit);
    if (!hold) return std::unexpected(hold.error());
    if (auto failed = run_incognito_step(app, enter)) return check_failure(*failed);
    return then();
  };
  auto done = co_await on_worker(std::move(work));
  // There are two layers of failure: an empty `done` means the worker gave no answer, while the
  // status inside it is the work's own and is passed on unchanged.
  if (!done) co_return check_failure("whole_monitor_incognito_closed");
  co_return std::move(*done);
}

// Case step 5: incognito before the spoken passage.
core::Task<core::Status> enter_incognito(const WholeMonitorRun& run, const PassView& view) {
  auto references = case_evidence(view.session);
  if (!references) co_return std::unexpected(references.error());
  // Gathered before incognito begins, so it names the transcripts that already had a screenshot by
  // then; several references to one transcript become a single id.
  std::set<std::string> excluded;
  for (const auto& reference : *references) excluded.insert(reference.transcript_id);
  auto then = [root = run.root, excluded = std::move(excluded)]() -> core::Status {
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      state.report.incognito_entered = true;
      state.report.incognito_hidden = true;
      state.incognito_speech_started_ms = transition_time_ms();
      state.incognito_final_speech_events = state.report.final_speech_events;
      state.excluded_transcript_ids = excluded;
      // Marks where the audio stood at the transition: a buffer of 48000 entries gives offset
      // 48000, no buffer gives 0.
      state.incognito_audio_offset = state.capture_buffer ? state.capture_buffer->size() : 0;
      // Moving the step keeps the next pass from entering incognito again; that pass looks for the
      // played passage instead.
      state.case_step = sealed_case::kIncognitoCaseStep;
    });
    return record_capture_phase(root, "whole_monitor_incognito_speech_ready");
  };
  co_return co_await transition_drained(run, true, std::move(then));
}

// Case step 6: the restore once the passage was played and tied to a screenshot.
core::Task<core::Status> restore_after_passage(const WholeMonitorRun& run, const PassView& view) {
  auto played = read_recording_ui_playback_marker(run.root, Stimulus::After);
  if (!played) co_return std::unexpected(played.error());
  // Not played yet is no failure: the step stays as it is and the next pass asks again, up to the
  // deadline. A marker that cannot be read does fail the case.
  if (!*played) co_return core::ok();
  auto references = case_evidence(view.session);
  if (!references) co_return std::unexpected(references.error());
  // Anything but true also means waiting for another pass, so the restore never runs on an
  // undecided answer.
  if (run.limits.observe_incognito_cue(*references) != true) co_return core::ok();
  auto then = [root = run.root]() -> core::Status {
    sealed_case::with_whole_monitor_case([](WholeMonitorCaseState& state) {
      state.report.restored_position = true;
      state.restored_at_ms = transition_time_ms();
      state.case_step = sealed_case::kIncognitoCaseStep + 1;
    });
    return record_capture_phase(root, "whole_monitor_restored");
  };
  co_return co_await transition_drained(run, false, std::move(then));
}

// Passes until the case finished or failed or the deadline passed; answers the failure read
// at the end of the last pass.
core::Task<std::optional<std::string>> wait_for_front_end(const WholeMonitorRun& run, Clock::time_point deadline) {
  // The deadline is looked at only at the end of a pass, so even one that has already expired gets
  // a full pass.
  while (true) {
    sealed_case::with_whole_monitor_case([](WholeMonitorCaseState& state) {
      // Tested only while no failure is recorded, so an earlier code is not replaced by this one.
      if (!state.failure_code && !sealed_case::is_isolated_ui_check_storage(state)) {
        sealed_case::record_whole_monitor_failure(state, "whole_monitor_case_seal_changed");
      }
    });
    if (auto cancel = read_whole_monitor_cancel_request(run.root); !cancel) {
      sealed_case::with_whole_monitor_case([&cancel](WholeMonitorCaseState& state) {
        // A finished case is left alone, so an error read here after the finish cannot turn it
        // into a failure.
        if (!state.finished && !state.failure_code) {
          sealed_case::record_whole_monitor_failure(state, cancel.error().message);
        }
      });
    }
    PassView view;
    sealed_case::with_whole_monitor_case([&view](WholeMonitorCaseState& state) {
      view = {state.finished || state.failure_code.has_value(), state.case_step, state.session_id};
    });
    if (!view.settled) {
      core::Status passed = core::ok();
      // Both tests use the copied step. After `enter_incognito` moves the state on, `view.step`
      // still holds the old number, so entering and restoring cannot fall into the same pass.
      if (view.step == sealed_case::kIncognitoCaseStep - 1) passed = co_await enter_incognito(run, view);
      if (view.step == sealed_case::kIncognitoCaseStep) passed = co_await restore_after_passage(run, view);
      if (!passed) sealed_case::record_whole_monitor_case_failure(passed.error().message);
    }
    // Comes before the state is read again, so a failed write is answered by this same pass. It
    // also runs when the case has already settled.
    if (auto written = write_whole_monitor_progress(); !written) {
      sealed_case::record_whole_monitor_case_failure(written.error().message);
    }
    std::optional<std::string> failure;
    bool finished = false;
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      failure = state.failure_code;
      finished = state.finished;
    });
    // Running out of time gives nullopt, just as finishing does; `wind_down` tells the two apart
    // by the `finished` flag.
    if (failure || finished || run.limits.now() >= deadline) co_return failure;
    co_await run.limits.sleep(run.limits.loop);
  }
}

// Wind-down step 3: every whole-display stream asked to stop, and waited for within its limit.
core::Task<bool> stop_capture_streams(const WholeMonitorRun& run) {
  auto& registry = StreamControlRegistry::process();
  const auto deadline = run.limits.now() + run.limits.streams_stop;
  while (true) {
    // Asked anew in each round, so the list is current every time. An empty list counts as ended,
    // yet the answer is still false while the registry holds an unconfirmed stop.
    const auto controls = registry.close_and_cancel();
    const bool ended = std::all_of(controls.begin(), controls.end(),
                                   [](const auto& flags) { return flags->ended.load(std::memory_order_acquire); });
    if (ended) co_return !registry.stop_unconfirmed();
    const auto now = run.limits.now();
    if (now >= deadline) co_return false;
    // With a step of 50 ms and 20 ms left it sleeps 20 ms, so the last look comes at the deadline
    // and not a whole step later.
    co_await run.limits.sleep(std::min<Clock::duration>(run.limits.streams_step, deadline - now));
  }
}

struct WindDown {
  bool settled = false;
  bool streams_stopped = false;
  bool source_restored = false;
  std::optional<WholeMonitorReport> report;
  core::Status progress = core::ok();
};

// Problems are collected in `WindDown` and not returned early, so a stream that will not stop does
// not keep the capture from being settled or the source from being restored.
core::Task<WindDown> wind_down(WholeMonitorRun& run, const std::optional<std::string>& failure) {
  WindDown down;
  sealed_case::close_whole_monitor_case();
  visual_commands::stop_active_screen_context(run.app);
  down.streams_stopped = co_await stop_capture_streams(run);
  auto incognito = run.app.states ? run.app.states->try_state<desktop::IncognitoState>() : nullptr;
  // Applies when the run ended between entering incognito and restoring. The result is dropped on
  // purpose so that the remaining steps go ahead.
  if (incognito && incognito->active.load()) {
    auto restore = [app = run.app]() { return run_incognito_step(app, false); };
    (void)co_await on_worker(std::move(restore));
  }
  std::optional<std::string> session;
  sealed_case::with_whole_monitor_case([&session](WholeMonitorCaseState& state) { session = state.session_id; });
  down.settled = co_await recording::settle_check_capture(session, run.app, run.limits.settle);
  down.source_restored = restore_mounted_source(*run.settings, run.source);
  sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    // No finish and no failure from the loop means time ran out; a code recorded since its last
    // pass takes precedence over `whole_monitor_deadline`.
    if (!state.finished && !failure) {
      sealed_case::record_whole_monitor_failure(state, state.failure_code.value_or("whole_monitor_deadline"));
    }
    state.report.cleanup_complete = down.settled && down.streams_stopped;
    if (state.system_variant) state.report.settings_restored = down.source_restored;
    // `passed` can only be lowered here. An unrestored source lowers it for the system variant
    // alone, but `finish_whole_monitor_run` refuses the run in either variant.
    if (!state.report.cleanup_complete || (state.system_variant && !down.source_restored)) state.report.passed = false;
    down.report = state.report;
  });
  // The state the run ends in, even inside the throttle's two seconds after the last write.
  down.progress = write_whole_monitor_progress(ProgressWrite::Final);
  co_return down;
}

// Outcome steps 6.1 to 6.5: the meeting proven once more and the checkpoint left.
core::Status leave_checkpoint(const WholeMonitorRun& run) {
  const auto stored = sealed_case::case_proof();
  if (!stored) return check_failure("whole_monitor_proof_missing");
  // Optional so that a callback that never ran can be told from a ledger that is empty.
  std::optional<std::set<std::string>> ledger;
  sealed_case::with_whole_monitor_case([&ledger](WholeMonitorCaseState& state) { ledger = state.approved_rasters; });
  if (!ledger) return check_failure("whole_monitor_state_missing");
  auto proof = verify_whole_monitor_meeting(run.root, run.account, stored->session, stored->width, stored->height,
                                            *ledger, stored);
  if (!proof) return std::unexpected(proof.error());
  // The proof made just now must equal the one stored during the case; a meeting that changed in
  // between leaves no checkpoint.
  if (!same_proof(*proof, *stored)) return check_failure("whole_monitor_final_artifacts_changed");
  WholeMonitorCheckpoint checkpoint{
      .pid = static_cast<std::uint32_t>(::getpid()), .account = run.account,
      .capture_source = run.system ? std::optional<CheckCaptureSource>(CheckCaptureSource::System) : std::nullopt,
      .approved_rasters = {ledger->begin(), ledger->end()}, .proof = *stored};
  return store_whole_monitor_checkpoint(run.root, std::move(checkpoint));
}

}  // namespace

core::Task<core::Result<WholeMonitorReport>> finish_whole_monitor_run(WholeMonitorRun& run) {
  sealed_case::with_whole_monitor_case([](WholeMonitorCaseState& state) { state.mounted_ready = true; });
  // Nothing has been waited for yet, so this early exit puts the source back itself instead of
  // going through `wind_down`.
  if (auto phase = record_capture_phase(run.root, run.readback ? "whole_monitor_readback_ready"
                                                                : "whole_monitor_mounted_ready");
      !phase) {
    (void)restore_mounted_source(*run.settings, run.source);
    co_return std::unexpected(phase.error());
  }
  const auto deadline = run.limits.now() + (run.readback ? run.limits.readback_wait : run.limits.first_run_wait);
  const auto failure = co_await wait_for_front_end(run, deadline);
  const auto down = co_await wind_down(run, failure);
  // The order decides which error is reported: a missing state first, then a failed final write,
  // then the case's own failure, and the general contract code last.
  if (!down.report) co_return check_failure("whole_monitor_state_missing");
  if (!down.progress) co_return std::unexpected(down.progress.error());
  if (failure) co_return check_failure(*failure);
  bool finished = false;
  sealed_case::with_whole_monitor_case([&finished](WholeMonitorCaseState& state) { finished = state.finished; });
  const auto& report = *down.report;
  if (!finished || !down.settled || !down.streams_stopped || !down.source_restored ||
      !whole_monitor_report_accepts(report, run.readback, run.system) ||
      (run.system && report.settings_restored != true)) {
    co_return check_failure("whole_monitor_contract_failed");
  }
  if (!run.readback) {
    if (auto left = leave_checkpoint(run); !left) co_return std::unexpected(left.error());
  }
  co_return report;
}

core::Task<core::Result<WholeMonitorReport>> run_whole_monitor_check(host::AppHandle app, std::filesystem::path root,
                                                                     bool readback, bool system,
                                                                     WholeMonitorRunLimits limits) {
  auto started = co_await start_whole_monitor_run(std::move(app), std::move(root), readback, system, std::move(limits));
  if (!started) co_return std::unexpected(started.error());
  // Lives in this coroutine's frame. The tasks below take it by reference, so each must be awaited
  // before this one returns.
  WholeMonitorRun run = std::move(*started);
  // The chat window open, as the person has it who records from it or opens the history: the
  // layout puts it over the scene, and a hidden window's page draws no live line.
  desktop::pin_chatbot(run.app);
  if (!run.readback) {
    if (auto prepared = co_await prepare_whole_monitor_first_run(run); !prepared) {
      (void)restore_mounted_source(*run.settings, run.source);
      co_return std::unexpected(prepared.error());
    }
  }
  co_return co_await finish_whole_monitor_run(run);
}

}  // namespace quorvil::selfcheck
