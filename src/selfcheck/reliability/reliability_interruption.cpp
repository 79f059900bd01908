/*
 * Drives the interruption case in one fixed order: isolation and health gates, a first injected
 * capture failure, a checkpoint of the saved files, a repeated and two stale failures, a readback
 * in a child process, and a resume that must be refused. A step that misses ends the run with a
 * code, and the report fields set so far stay filled in. The recovery probe and first file
 * snapshot, taken after the first failure, are the reference for the steps up to the readback. The
 * audio measured after that failure is the reference for the last step, which shows that the dead
 * capture stayed dead.
 */
#include "selfcheck/reliability/reliability_interruption.h"

#include <unistd.h>

#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "capture/audio_pipeline_state.h"
#include "core/join_handle.h"
#include "core/sha256.h"
#include "core/text.h"
#include "desktop/ui_state.h"
#include "host/recording_generation.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/capture_failure_entry.h"
#include "recording/pause_resume.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/recording/mounted_recording_check.h"
#include "selfcheck/reliability/recovery_artifacts.h"
#include "selfcheck/reliability/recovery_history.h"
#include "selfcheck/reliability/reliability_isolation.h"
#include "sessions/session_manager.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// At two bytes a sample this is 16000 samples, one second at the rate the stage proofs count with.
constexpr std::uint64_t kPrefaultBytes = 32000;
constexpr auto kEventWait = 2s;
constexpr auto kEventPoll = 20ms;
constexpr auto kStaleFaultLimit = 10s;
constexpr auto kResumeLimit = 10s;
constexpr auto kDeadCapturePause = 2s;

// The defaults describe a record that could not be read: no bytes, no digest and a prefix that
// does not hold, so a failed read can't pass as preserved audio.
struct Pcm {
  std::uint64_t bytes = 0;
  std::string sha256;
  bool holds_prefix = false;
};

// The capture record's bytes now, or none when they cannot be read.
std::optional<std::string> captured(const ReliabilityHandle& handle) {
  auto all = handle.pcm->read_all();
  if (!all) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(all->data()), all->size());
}

// Size, digest and prefix match come from one read, so they describe the same bytes even if the
// record grows between two calls.
Pcm measure(const ReliabilityHandle& handle, const RecordingPrefix& prefix) {
  const auto pcm = captured(handle);
  if (!pcm) return {};
  return {pcm->size(), core::sha256_hex(*pcm), pcm_prefix_matches(*pcm, prefix)};
}

core::Task<bool> pipeline_slot_empty(host::AppHandle app) {
  auto locked = co_await app.states->state<capture::AudioPipelineState>().lock();
  co_return !static_cast<bool>(locked);
}

// A missing UI state answers false: without it nothing shows that the indicator is gone.
bool indicator_clear(host::AppHandle app) {
  auto ui = app.states->try_state<desktop::UiStateWrapper>();
  return ui && !ui->is_recording();
}

core::Task<bool> meeting_paused(host::AppHandle app) {
  auto& manager = *app.states->state<sessions::SessionManagerState>().manager;
  co_return co_await manager.current_session_state() == storage::SessionState::Paused;
}

core::Task<bool> inject(const InterruptionCase& run, std::string session, std::uint64_t generation,
                        std::chrono::steady_clock::duration limit) {
  auto failure = fault_clock(capture::CaptureFailureKind::of(capture::CaptureFailureTag::ControlledTestFault));
  co_return co_await bound_capture_fault(
      ::quorvil::recording::handle_capture_failure(run.app, std::move(session), generation, std::move(failure)), limit);
}

// The probe's identity and prefix: the meeting's folder must lie in a partition folder named
// in UTF-8.
core::Result<feature::RecoveryProbe> probe_identity(const InterruptionCase& run, const ReliabilityHandle& handle,
                                                    const Pcm& pcm) {
  const auto& manager = run.app.states->state<sessions::SessionManagerState>().manager;
  auto folder = storage::scoped_storage_path(manager->store(), handle.session);
  if (!folder) return check_failure("reliability_recovery_path_invalid");
  // The partition is the name of the folder just above the meeting's: a meeting at sessions/p1/m1
  // gives "p1".
  const std::string partition = folder->parent_path().filename().string();
  if (partition.empty() || !core::is_valid_utf8(partition)) return check_failure("reliability_recovery_path_invalid");
  feature::RecoveryProbe probe;
  probe.version = 1;
  // The child's line must name this process as its parent, which read_back compares with its own
  // pid.
  probe.parent_pid = static_cast<std::uint32_t>(::getpid());
  probe.account = run.account;
  probe.partition = partition;
  probe.session = handle.session;
  probe.generation = handle.generation;
  // The length is in samples and the digest covers the bytes: 64000 bytes give a length of 32000.
  probe.pcm = feature::Prefix{pcm.bytes / 2, pcm.sha256};
  return probe;
}

// Needs the identity fields from probe_identity, because the artifacts are looked up with the
// probe. A failed read leaves the four digests unset; otherwise they are filled in place and the
// completed probe is verified against the root.
core::Status hash_artifacts(const fs::path& root, feature::RecoveryProbe& probe) {
  auto artifacts = read_recovery_artifacts(root, probe);
  if (!artifacts) return std::unexpected(artifacts.error());
  probe.wav = core::sha256_hex(artifacts->wav);
  probe.transcript = core::sha256_hex(artifacts->transcript);
  probe.receipt = core::sha256_hex(artifacts->receipt);
  probe.metadata = core::sha256_hex(artifacts->metadata);
  return verify_recovery_artifacts(root, probe);
}

// The folder as the first snapshot saw it and exactly one failure event, else `code`.
core::Status unchanged(const InterruptionCase& run, const feature::RecoveryProbe& probe,
                       const RecoverySnapshot& first, ReliabilityEventCollector& collector, std::string_view code) {
  auto now = snapshot_recovery_files(run.root, probe);
  if (!now) return std::unexpected(now.error());
  // The count stays at the one event of the first failure. A second event means that a repeated or
  // stale failure was handled as a new one, even if the files are equal.
  if (!recovery_snapshots_equal(*now, first) || collector.failures().count() != 1) return check_failure(code);
  return core::ok();
}

// A link that can't be read gives an empty path, which read_back turns into the missing-worker
// code.
fs::path own_executable() {
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

// The child's line, checked against the probe it read, and kept unchanged beside it.
core::Task<core::Status> read_back(const InterruptionCase& run, const std::string& probe_bytes) {
  const fs::path program = run.readback_program.empty() ? own_executable() : run.readback_program;
  if (program.empty()) co_return check_failure("reliability_recovery_worker_missing");
  // The work holds its own copies of the paths and limits and runs as a blocking job, so waiting
  // for the child does not hold up the coroutines.
  auto work = [program, root = run.root, limits = run.worker] { return run_recovery_worker(program, root, limits); };
  auto output = co_await core::Runtime::global().run_blocking(std::move(work));
  if (!output) co_return std::unexpected(output.error());
  auto readback = parse_recovery_readback(output->bytes);
  const auto self = static_cast<std::uint32_t>(::getpid());
  // Both pids must fit: the parent is this process and the writer is the child just started, so a
  // line from another process is refused even if it parses.
  if (!readback || readback->parent_pid != self || readback->pid != static_cast<std::uint32_t>(output->pid) ||
      !accept_recovery_readback(*readback, self, probe_bytes)) {
    co_return check_failure("reliability_recovery_worker_report_invalid");
  }
  // Written only after the line was accepted, so a refused line leaves no readback file from this
  // step.
  co_return write_fresh_private_file(run.root / kRecoveryReadbackFile, output->bytes);
}

// True means that the command answered and said no. A timeout or a lost reply is an error instead,
// since neither proves a refusal.
core::Task<core::Result<bool>> resume_refused(const InterruptionCase& run) {
  auto& states = *run.app.states;
  auto resume = core::JoinHandle<host::CommandEnvelope<core::Json>>::spawn(::quorvil::recording::resume_recording_command(
      states.state<sessions::SessionManagerState>(), states.state<desktop::UiStateWrapper>(),
      states.state<capture::AudioPipelineState>(), states.state<live_transcription::TranscriptAutosaveState>(),
      run.app));
  if (!co_await resume.wait_for(kResumeLimit)) {
    // Without the abort the command could still go on after the check had given its verdict.
    resume.abort();
    co_return check_failure("reliability_resume_timeout");
  }
  auto reply = resume.take_value();
  if (!reply) co_return check_failure("reliability_resume_failed");
  co_return !reply->success;
}

}  // namespace

capture::SourceFailureEvent fault_clock(capture::CaptureFailureKind reason) {
  capture::SourceFailureEvent failure{reason, std::nullopt};
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return failure;
  const auto seconds = static_cast<std::uint64_t>(now.tv_sec);
  // The bound leaves room for the largest millisecond part: seconds * 1000 + 999 still fits in 64
  // bits.
  if (seconds > (std::numeric_limits<std::uint64_t>::max() - 999) / 1000) return failure;
  // For example, 12 s and 345678901 ns give 12000 + 345 = 12345 ms; the rest of the nanoseconds is
  // cut off.
  failure.occurred_at_unix_ms = seconds * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
  return failure;
}

// The handling runs as a task of its own, so the wait can end at the limit while the handling is
// still busy. True says only that it ended in time; what it did must be checked from the state it
// leaves.
core::Task<bool> bound_capture_fault(core::Task<void> handling, std::chrono::steady_clock::duration limit) {
  auto task = core::JoinHandle<void>::spawn(std::move(handling));
  if (co_await task.wait_for(limit)) co_return true;
  task.abort();
  co_return false;
}

core::Task<core::Result<RecordingPrefix>> run_reliability_interruption(InterruptionCase run,
                                                                      const ReliabilityHandle& handle,
                                                                      ReliabilityEventCollector& collector,
                                                                      ReliabilityReport& report) {
  auto& manager = *run.app.states->state<sessions::SessionManagerState>().manager;
  // Checked before anything is injected, so that the failure can't hit a meeting outside the
  // check's own storage.
  if (run.kind != ReliabilityKind::Interruption ||
      !recording::is_check_session_isolated(run.root, manager.store(), handle.session, run.account)) {
    co_return check_failure("reliability_fault_forbidden");
  }
  auto healthy = co_await check_reliability_capture(run.root, run.account, run.app, handle, run.kind);
  QV_CO_TRY(std::move(healthy));
  // The count must start at zero, or the single event required later could not be put down to the
  // injected failure.
  if (collector.failures().count() != 0) co_return check_failure("reliability_unexpected_capture_failure");
  RecordingPrefix prefix;
  {
    // The block drops the copy of the audio once its length and digest are kept. An odd byte count
    // would mean half a sample.
    const auto pcm = captured(handle);
    if (!pcm || pcm->size() < kPrefaultBytes || pcm->size() % 2 != 0)
      co_return check_failure("reliability_prefault_pcm_missing");
    prefix = {pcm->size() / 2, core::sha256_hex(*pcm)};
  }
  QV_CO_TRY(record_capture_phase(run.root, "reliability_fault_ready"));

  // Counted before the wait, so an attempt that times out is counted too. A passing first run ends
  // with two, this one and the repeat below.
  ++report.fault_commands;
  if (!co_await inject(run, handle.session, handle.generation, 45s)) co_return check_failure("reliability_fault_timeout");
  // The event may reach the collector after the handling has returned, so it is polled for up to
  // two seconds. If none comes, the count of zero fails the contract check below.
  const ReliabilityInstant waited = run.clock.now();
  while (collector.failures().count() == 0 && run.clock.now() - waited < kEventWait) co_await run.clock.sleep(kEventPoll);
  report.capture_failure_events = collector.failures().count();
  report.indicator_cleared = indicator_clear(run.app);
  report.paused_state = co_await meeting_paused(run.app);
  // The failure handling takes the pipeline out of the slot and stops it; its capture record
  // keeps what was captured.
  report.stopped_handle = co_await pipeline_slot_empty(run.app);
  // The four findings are stored before they are judged, so a failed report still shows which one
  // was missing.
  if (report.capture_failure_events != 1 || !report.indicator_cleared || !report.paused_state ||
      !report.stopped_handle) {
    co_return check_failure("reliability_fault_contract_failed");
  }
  // The record may have grown between the prefix and the failure, so it is the beginning that must
  // match, not the whole.
  const Pcm dead = measure(handle, prefix);
  if (!dead.holds_prefix) co_return check_failure("reliability_interrupted_prefix_lost");

  if (!capture_storage_isolated(run.root, run.kind, false, run.account))
    co_return check_failure("reliability_isolation_changed");
  auto identity = probe_identity(run, handle, dead);
  feature::RecoveryProbe probe = QV_CO_TRY(std::move(identity));
  QV_CO_TRY(hash_artifacts(run.root, probe));
  report.recovery_checkpoint_saved = report.pre_finish_pcm_verified = report.pre_finish_transcript_verified = true;
  auto snapshot = snapshot_recovery_files(run.root, probe);
  // From here on this snapshot is what later ones must equal, after the repeat, both stale
  // failures and the child.
  const RecoverySnapshot first = QV_CO_TRY(std::move(snapshot));

  ++report.fault_commands;
  if (!co_await inject(run, handle.session, handle.generation, 45s)) co_return check_failure("reliability_fault_timeout");
  QV_CO_TRY(unchanged(run, probe, first, collector, "reliability_duplicate_fault_changed_checkpoint"));
  report.duplicate_fault_idempotent = true;
  // Each pair is wrong in one field only, so meeting and generation are tested apart: for
  // generation 7, the real meeting with 8, then the unknown meeting with 7.
  const std::pair<std::string, std::uint64_t> stale[] = {{handle.session, handle.generation + 1},
                                                         {std::string(kStaleCaptureSession), handle.generation}};
  for (const auto& [session, generation] : stale) {
    ++report.stale_fault_commands;
    if (!co_await inject(run, session, generation, kStaleFaultLimit)) co_return check_failure("reliability_fault_timeout");
    QV_CO_TRY(unchanged(run, probe, first, collector, "reliability_stale_fault_wrote_checkpoint"));
  }
  report.stale_fault_ignored = true;

  ++report.recovery_worker_reads;
  const std::string probe_bytes = serialize_recovery_probe(probe);
  // The text is parsed back before it is written, so a probe that can't be read stops here and not
  // in the child.
  if (!parse_recovery_probe_file(probe_bytes)) co_return check_failure("reliability_recovery_probe_invalid");
  QV_CO_TRY(write_fresh_private_file(run.root / feature::kRecoveryProbeFile, probe_bytes));
  auto read = co_await read_back(run, probe_bytes);
  QV_CO_TRY(std::move(read));
  auto after = snapshot_recovery_files(run.root, probe);
  if (!after || !recovery_snapshots_equal(*after, first) || !capture_storage_isolated(run.root, run.kind, false, run.account))
    co_return check_failure("reliability_recovery_reader_mutated_files");
  report.pre_finish_recovery_verified = report.fault_handled = true;

  ++report.resume_commands;
  auto refused = co_await resume_refused(run);
  report.resume_refused = QV_CO_TRY(std::move(refused));
  // The refusal is judged only after this pause, which gives a capture that came back to life time
  // to add audio.
  co_await run.clock.sleep(kDeadCapturePause);
  const Pcm later = measure(handle, prefix);
  // Equal size and digest rule out both growth and rewriting since the first failure.
  report.dead_pcm_stable = later.bytes == dead.bytes && later.sha256 == dead.sha256 && later.holds_prefix;
  if (!co_await pipeline_slot_empty(run.app) || !report.resume_refused || !report.dead_pcm_stable ||
      !indicator_clear(run.app) || !co_await meeting_paused(run.app) ||
      host::current_recording_generation() != handle.generation) {
    co_return check_failure("reliability_dead_capture_resumed");
  }
  co_return prefix;
}

}  // namespace quorvil::selfcheck
