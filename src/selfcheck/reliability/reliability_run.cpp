/*
 * Runs the recording check from speech to final manifest: the speech files are made first, one
 * recording is started, and the run kind then selects either a single meeting holding all stages
 * or two meetings with a fault between them. The steps are awaited strictly one after another, and
 * the first failure is passed up and skips the rest. Collector, report and slots belong to the
 * caller and are shared by reference across both meetings. The manifest digest taken before
 * recording is compared with a second reading once all recordings are finished.
 */
#include "selfcheck/reliability/reliability_run.h"

#include <unistd.h>

#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/check_code.h"
#include "selfcheck/reliability/playback_manifest.h"
#include "selfcheck/reliability/recovery_history.h"
#include "selfcheck/reliability/reliability_finish.h"
#include "selfcheck/reliability/reliability_interruption.h"
#include "selfcheck/reliability/reliability_recording.h"

namespace quorvil::selfcheck {
namespace {

// The cue each recording of an interruption must have saved.
constexpr std::uint16_t kInterruptedCues = 0x001;
// Bit 1, because the second meeting runs stage 1, which speaks word 1; the first meeting runs
// stage 0 and so needs bit 0.
constexpr std::uint16_t kRecoveryCues = 0x002;

// Only the soak path asks for this. A soak gives 10 stages of 60 s, so 600; the long soak gives 10
// of 180 s, so 1800.
std::uint64_t minimum_seconds(ReliabilityKind kind) {
  return reliability_stage_count(kind) * reliability_stage_seconds(kind);
}

core::Task<core::Status> record_soak(const ReliabilityRun& run, const ManifestContents& manifest,
                                     const ReliabilityHandle& handle, ReliabilityInstant run_start,
                                     ReliabilityEventCollector& collector, ReliabilityReport& report,
                                     ReliabilityRunSlots& slots) {
  // All windows share the one run_start, and only the index moves them along the timetable: with
  // 60 s stages, window 3 is due 180 s after it. A late window therefore doesn't shift the later
  // ones.
  for (std::size_t index = 0; index < manifest.stage_pcm.size(); ++index) {
    StageWindow window{run_start, run.app, run.root, run.account, index, run.kind, manifest.stage_pcm[index], run.clock};
    auto stage = co_await run_reliability_stage(std::move(window), handle, collector, report);
    QV_CO_TRY(std::move(stage));
  }
  auto healthy = co_await check_reliability_capture(run.root, run.account, run.app, handle, run.kind);
  QV_CO_TRY(std::move(healthy));
  // Taken before the finish, so time spent saving the meeting can't help reach the minimum. Whole
  // seconds are compared: 599 fails, 600 passes for a 60 s stage length.
  report.elapsed_seconds = elapsed_whole_seconds(run_start, run.clock.now());
  if (report.elapsed_seconds < minimum_seconds(run.kind)) co_return check_failure("reliability_duration_not_reached");
  report.continuous_pipeline = true;

  // No fault occurred, so there is no surviving prefix to hand over, and the one meeting must hold
  // all ten cues.
  ReliabilityFinish finish{run.root, run.app, run.account, kAllReliabilityCues, std::nullopt, run.finish_limit};
  auto finished = co_await finish_reliability_recording(std::move(finish), handle, collector, report);
  slots.artifacts.push_back(QV_CO_TRY(std::move(finished)));
  co_return core::ok();
}

// Stage 0, the fault and the interrupted meeting's finish; then stage 1 in a second meeting.
core::Task<core::Status> record_interruption(const ReliabilityRun& run, const ManifestContents& manifest,
                                             const ReliabilityHandle& handle, ReliabilityInstant run_start,
                                             ReliabilityEventCollector& collector, ReliabilityReport& report,
                                             ReliabilityRunSlots& slots) {
  // The at() calls throw if the manifest holds fewer stages than the two this path needs, rather
  // than reading past the end.
  StageWindow first{run_start, run.app, run.root, run.account, 0, run.kind, manifest.stage_pcm.at(0), run.clock};
  auto stage = co_await run_reliability_stage(std::move(first), handle, collector, report);
  QV_CO_TRY(std::move(stage));
  InterruptionCase fault{run.root, run.app, run.account, run.kind, run.readback_program, {}, run.clock};
  auto interrupted = co_await run_reliability_interruption(std::move(fault), handle, collector, report);
  // The prefix is what the fault step reports as having survived; the finish below receives it so
  // that the saved artifact can carry it.
  const RecordingPrefix prefix = QV_CO_TRY(std::move(interrupted));
  ReliabilityFinish finish{run.root, run.app, run.account, kInterruptedCues, prefix, run.finish_limit};
  auto finished = co_await finish_reliability_recording(std::move(finish), handle, collector, report);
  slots.artifacts.push_back(QV_CO_TRY(std::move(finished)));
  // Read from the artifact just added, not from the local prefix, so the flag reflects what the
  // finish step returned.
  report.preserved_interrupted_prefix = slots.artifacts.back().interrupted_prefix.has_value();

  QV_CO_TRY(record_capture_phase(run.root, "reliability_restarting"));
  // Cleared before the second start: if that start fails, the slot is empty instead of still
  // naming the first meeting, whose artifact is already stored.
  slots.session.reset();
  ReliabilityStart start{run.root, run.title + " recovery", run.account, run.app, run.kind, run.start_limit};
  auto started = co_await start_reliability_recording(std::move(start), collector, report);
  const ReliabilityHandle recovery = QV_CO_TRY(std::move(started));
  slots.session = recovery.session;
  // Checked before stage 1 is recorded, since a second start that answered the same session would
  // not prove a separate meeting.
  report.distinct_sessions = recovery.session != handle.session;
  if (!report.distinct_sessions) co_return check_failure("reliability_distinct_sessions_required");
  // Starts from the current time, not run_start, because the second meeting has its own timetable.
  // The index stays 1 to select the second cue and its PCM, while the stage proof of an
  // interruption must be scheduled at 0.
  StageWindow second{run.clock.now(), run.app, run.root, run.account, 1, run.kind, manifest.stage_pcm.at(1), run.clock};
  stage = co_await run_reliability_stage(std::move(second), recovery, collector, report);
  QV_CO_TRY(std::move(stage));
  auto healthy = co_await check_reliability_capture(run.root, run.account, run.app, recovery, run.kind);
  QV_CO_TRY(std::move(healthy));
  ReliabilityFinish last{run.root, run.app, run.account, kRecoveryCues, std::nullopt, run.finish_limit};
  finished = co_await finish_reliability_recording(std::move(last), recovery, collector, report);
  slots.artifacts.push_back(QV_CO_TRY(std::move(finished)));
  // Set only here, after both meetings have been finished; a failure in either leaves both flags
  // as they were.
  report.second_recording_succeeded = report.continuous_pipeline = true;
  // Unlike the soak's figure, this spans both meetings, the fault and both finishes, and no
  // minimum is applied to it.
  report.elapsed_seconds = elapsed_whole_seconds(run_start, run.clock.now());
  co_return core::ok();
}

}  // namespace

// The run is taken by value, so it lives in the coroutine's frame across every suspension. The
// three references must outlive the returned task.
core::Task<core::Status> run_recording_reliability(ReliabilityRun run, ReliabilityEventCollector& collector,
                                                   ReliabilityReport& report, ReliabilityRunSlots& slots) {
  auto made = co_await make_reliability_speech(run.root, run.kind, report, run.speaker);
  const ManifestContents manifest = QV_CO_TRY(std::move(made));
  slots.manifest = manifest.manifest_sha256;

  ReliabilityStart start{run.root, run.title, run.account, run.app, run.kind, run.start_limit};
  auto started = co_await start_reliability_recording(std::move(start), collector, report);
  const ReliabilityHandle handle = QV_CO_TRY(std::move(started));
  slots.session = handle.session;
  // Read after the start has succeeded, so making the speech and waiting for the recording to
  // start don't count towards the elapsed time or the stage timetable.
  const ReliabilityInstant run_start = run.clock.now();

  if (run.kind == ReliabilityKind::Interruption) {
    auto recorded = co_await record_interruption(run, manifest, handle, run_start, collector, report, slots);
    QV_CO_TRY(std::move(recorded));
  } else {
    auto recorded = co_await record_soak(run, manifest, handle, run_start, collector, report, slots);
    QV_CO_TRY(std::move(recorded));
  }

  // The recordings were judged against the PCM loaded at the beginning; an equal digest shows that
  // the manifest on disk still describes that same material.
  auto reread = read_playback_manifest(run.root, run.kind);
  if (!reread) co_return std::unexpected(reread.error());
  if (reread->manifest_sha256 != slots.manifest) co_return check_failure("reliability_manifest_changed");
  if (run.kind == ReliabilityKind::Interruption) {
    // Uses the first artifact, the interrupted meeting's. front() is valid here because
    // record_interruption succeeds only after adding two artifacts. The answer fills the recovery
    // slot, which stays empty for soaks.
    auto history = verify_recovery_history(run.root, static_cast<std::uint32_t>(::getpid()), run.account,
                                           slots.artifacts.front());
    slots.recovery = QV_CO_TRY(std::move(history));
  }
  co_return core::ok();
}

}  // namespace quorvil::selfcheck
