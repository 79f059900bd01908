/*
 * Runs one reliability case, either as the recording process or as the later readback.
 * run_reliability_case proves the account, the storage and an idle capture, takes a guard on the
 * capture source and hands over to one of two paths. first_run lets the injected services record
 * and clean up, then judges the report and writes the result and the checkpoint; read_back loads
 * that checkpoint, tests it with checkpoint_fits and verifies each saved meeting again. The
 * processes hand their state over through files under the root. Both paths and the final restore
 * work on the same guard.
 */
#include "selfcheck/reliability/reliability_case_flow.h"

#include <unistd.h>

#include <array>

#include "capture/audio_pipeline_state.h"
#include "core/ids.h"
#include "selfcheck/capture/mounted_default_mix.h"
#include "selfcheck/capture/recording_case_steps.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/recording/fixture_tools.h"
#include "selfcheck/recording/mounted_recording_check.h"
#include "selfcheck/recording/settle_check_capture.h"
#include "selfcheck/reliability/playback_manifest.h"
#include "selfcheck/reliability/recovery_history.h"
#include "selfcheck/reliability/reliability_isolation.h"
#include "selfcheck/reliability/saved_meeting_check.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReliabilityCheckpointLimit = 65536;

// Codes after which a cleanup cannot be trusted to have caught everything.
constexpr std::array<std::string_view, 6> kUncleanEndings = {
    recording::kFixtureCleanupFailed,        "reliability_recovery_worker_cleanup_failed",
    "reliability_start_timeout",             "reliability_fault_timeout",
    "reliability_finish_timeout",            "reliability_resume_timeout"};

bool unclean_ending(const core::Status& ran) {
  // Endings are matched by the text of the error, so a renamed code must be renamed in the list
  // too, or its cleanup would count as complete.
  return !ran && std::find(kUncleanEndings.begin(), kUncleanEndings.end(), ran.error().message) != kUncleanEndings.end();
}

settings::SettingsState& settings_of(const host::AppHandle& app) {
  return app.states->state<settings::SettingsState>();
}

// The current meeting, when it is the owned one in the check's storage.
core::Task<std::optional<std::string>> owned_meeting_id(const host::AppHandle& app, const fs::path& root,
                                                        ReliabilityKind kind, std::int64_t account,
                                                        const std::string& owned_name) {
  auto& manager = *app.states->state<sessions::SessionManagerState>().manager;
  auto session = co_await manager.fetch_session();
  // The name is the ownership proof: it holds a fresh UUID, so another meeting does not match. The
  // second form, with " recovery" appended, is accepted as the same run's meeting.
  if (!session || (session->name != owned_name && session->name != owned_name + " recovery")) co_return std::nullopt;
  // A matching name is not enough: the meeting must also lie in the check's isolated storage
  // before its id is handed to the clean-up.
  if (!recording::is_check_session_isolated(root, manager.store(), session->id, account) ||
      !capture_storage_isolated(root, kind, false, account)) {
    co_return std::nullopt;
  }
  co_return session->id;
}

core::Status write_checkpoint(const fs::path& root, const ReliabilityCheckpoint& checkpoint) {
  std::string bytes;
  // Serialization reports an unfit checkpoint by throwing; the exception is turned into a code
  // here so that it does not leave the coroutine that called this.
  try {
    bytes = serialize_reliability_checkpoint(checkpoint);
  } catch (const std::exception&) {
    return check_failure("reliability_checkpoint_invalid");
  }
  if (!write_fresh_private_file(root / kReliabilityCheckpointFile, bytes))
    return check_failure("reliability_checkpoint_write_failed");
  return core::ok();
}

core::Task<core::Result<ReliabilityReport>> first_run(host::AppHandle app, fs::path root, ReliabilityKind kind,
                                                      std::int64_t account, CaptureSourceBefore& guard,
                                                      ReliabilityCaseServices services) {
  // Left-over state or playback markers could be mistaken for this run's own, so both must be
  // absent before anything is recorded.
  if (!reliability_root_is_fresh(root) || !playback_markers_absent(root, 0, reliability_stage_count(kind)))
    co_return check_failure("reliability_fresh_state_required");
  // The collector is built before the run so that it hears events from the start, and held in an
  // optional so that it can be ended early below.
  std::optional<ReliabilityEventCollector> collector(std::in_place);
  const std::string owned_name = std::string(kOwnedReliabilityPrefix) + core::new_uuid();
  ReliabilityReport report = initial_reliability_report(kind);
  ReliabilityRun run = services.defaults;
  run.root = root;
  run.kind = kind;
  run.app = app;
  run.account = account;
  run.title = owned_name;
  ReliabilityRunSlots slots;
  co_await await_no_transition(run.start_limit);
  const core::Status ran = co_await services.run(std::move(run), *collector, report, slots);

  // The slots are filled by the run even when it fails, so a known session id is preferred.
  // Without one, the meeting is looked up by its owned name, which covers a run that ended before
  // it noted the id.
  std::optional<std::string> meeting = slots.session;
  if (!meeting) meeting = co_await owned_meeting_id(app, root, kind, account, owned_name);
  const bool cleaned = co_await services.clean_up(meeting, app);
  // A true answer from the clean-up does not suffice: after "reliability_finish_timeout", for
  // example, the cleanup still counts as incomplete, because the timed-out work may not have
  // ended.
  report.cleanup_complete = cleaned && !unclean_ending(ran);
  report.settings_restored = restore_mounted_source(settings_of(app), guard);
  report.capture_failure_events = collector->failures().count();
  // An interruption must raise exactly one capture failure, so 0 and 2 are both wrong; for the
  // other kinds any failure is unexpected.
  report.no_unexpected_capture_failure =
      report.capture_failure_events == (kind == ReliabilityKind::Interruption ? 1U : 0U);
  // The count has been taken, so the observers can go before the report is judged and written.
  collector.reset();
  report.phase = ran ? "complete" : ran.error().message;
  // The cleanup, settings and failure fields must be filled before this line, since the report is
  // judged on its contents.
  report.passed = ran && capture_storage_isolated(root, kind, false, account) &&
                  reliability_report_accepts(report, false, kind);
  // An incomplete cleanup outranks the run's own failure, both in the phase written and in the
  // code returned further down.
  if (!report.cleanup_complete) {
    report.phase = "reliability_cleanup_incomplete";
  } else if (ran && !report.passed) {
    report.phase = "reliability_contract_failed";
  }
  // The result is written for failed runs too, with the failure code as its phase. If this write
  // fails, no checkpoint follows.
  QV_CO_TRY(write_reliability_result(root, report));
  if (!report.cleanup_complete) co_return check_failure("reliability_cleanup_incomplete");
  if (!ran) co_return std::unexpected(ran.error());
  if (!report.passed) co_return check_failure("reliability_contract_failed");
  // Reached only with a passed report. The process id is stored so that the readback can prove it
  // runs in a different process.
  const ReliabilityCheckpoint checkpoint{2,    static_cast<std::uint32_t>(::getpid()), account, kind, slots.manifest,
                                         slots.artifacts, slots.recovery, report};
  if (auto written = write_checkpoint(root, checkpoint); !written) {
    if (written.error().message != "reliability_checkpoint_write_failed") co_return std::unexpected(written.error());
    // The result file already says the case passed, so it is written again with the failure.
    report.passed = false;
    report.phase = "reliability_checkpoint_write_failed";
    QV_CO_TRY(write_reliability_result(root, report));
    co_return std::unexpected(written.error());
  }
  co_return report;
}

// Steps 2 to 6 of the readback: the checkpoint is another process's of this account and kind,
// its recordings are the kind's, and the manifest is unchanged.
core::Status checkpoint_fits(const ReliabilityCheckpoint& checkpoint, const fs::path& root, ReliabilityKind kind,
                             std::int64_t account) {
  const std::size_t recordings = kind == ReliabilityKind::Interruption ? 2 : 1;
  // Equal process ids mean that the recording process is reading its own checkpoint, which would
  // prove nothing about what a fresh process finds on disk.
  if (checkpoint.version != 2 || checkpoint.pid == 0 || checkpoint.pid == static_cast<std::uint32_t>(::getpid()) ||
      checkpoint.account != account || checkpoint.kind != kind || !reliability_report_passes(checkpoint.report, kind) ||
      checkpoint.artifacts.size() != recordings) {
    return check_failure("reliability_fresh_readback_required");
  }
  for (std::size_t i = 0; i < checkpoint.artifacts.size(); ++i) {
    const auto& artifact = checkpoint.artifacts[i];
    // In an interruption each recording holds one cue: index 0 gives mask 1 and index 1 gives mask
    // 2. The single recording of the other kinds must hold them all.
    const std::uint16_t mask = kind == ReliabilityKind::Interruption ? static_cast<std::uint16_t>(1U << i) : kAllReliabilityCues;
    if (artifact.cue_mask != mask) return check_failure("reliability_checkpoint_cues_invalid");
  }
  for (std::size_t i = 0; i < checkpoint.artifacts.size(); ++i) {
    // Only the first recording of an interruption was cut off, so it must carry a prefix and any
    // other artifact must not.
    const bool interrupted = kind == ReliabilityKind::Interruption && i == 0;
    if (checkpoint.artifacts[i].interrupted_prefix.has_value() != interrupted)
      return check_failure("reliability_checkpoint_prefix_invalid");
  }
  if (kind == ReliabilityKind::Interruption) {
    const auto& interrupted = checkpoint.artifacts[0];
    // One session listed twice would let a single saved meeting stand for both the interrupted
    // recording and the one after it.
    if (interrupted.session == checkpoint.artifacts[1].session)
      return check_failure("reliability_distinct_sessions_required");
    // The history is checked against the recording process's id from the checkpoint, not against
    // this process's own.
    auto history = verify_recovery_history(root, checkpoint.pid, account, interrupted);
    if (!history) return std::unexpected(history.error());
    if (checkpoint.recovery != *history) return check_failure("reliability_recovery_history_invalid");
  } else if (checkpoint.recovery) {
    return check_failure("reliability_recovery_history_invalid");
  }
  auto manifest = read_playback_manifest(root, kind);
  if (!manifest) return std::unexpected(manifest.error());
  // Comparing digests ties the manifest now on disk to the one the recording process saw.
  if (manifest->manifest_sha256 != checkpoint.manifest) return check_failure("reliability_manifest_changed");
  return core::ok();
}

ReliabilityReport readback_report(const ReliabilityCheckpoint& checkpoint, ReliabilityKind kind) {
  // Starts from the recorded report, so measurements such as the captured samples and the level
  // carry over; what this process must prove or count itself is reset below.
  ReliabilityReport report = checkpoint.report;
  report.passed = false;
  report.fresh_process_readback = report.original_capture_verified = true;
  report.capture_starts = report.finish_commands = report.fault_commands = report.resume_commands = 0;
  // read_back counts the session loads and summary keywords again from zero, so they describe this
  // process's own verification.
  report.recovery_worker_reads = report.stale_fault_commands = report.session_loads = report.summary_keywords = 0;
  if (kind == ReliabilityKind::SoakSystem) report.source_matches = false;
  return report;
}

core::Task<core::Result<ReliabilityReport>> read_back(host::AppHandle app, fs::path root, ReliabilityKind kind,
                                                      std::int64_t account, CaptureSourceBefore& guard) {
  auto text = read_private_file(root / kReliabilityCheckpointFile, kReliabilityCheckpointLimit);
  if (!text) co_return std::unexpected(text.error());
  auto checkpoint = parse_reliability_checkpoint(*text);
  if (!checkpoint) co_return check_failure("reliability_checkpoint_invalid");
  // Nothing from the checkpoint is used before this passes; the artifacts below are then known to
  // fit the kind and the account.
  QV_CO_TRY(checkpoint_fits(*checkpoint, root, kind, account));
  ReliabilityReport report = readback_report(*checkpoint, kind);
  const auto& store = app.states->state<sessions::SessionManagerState>().manager->store();
  for (const auto& artifact : checkpoint->artifacts) {
    auto verified = co_await verify_saved_meeting(app, root, store, artifact, account);
    // The first meeting that fails ends the readback here, before a result is written; the caller
    // still restores the source.
    report.summary_keywords += QV_CO_TRY(std::move(verified));
    ++report.session_loads;
  }
  // The readback starts no capture, so its cleanup is complete when none is running.
  report.cleanup_complete = !co_await capture_running(app);
  report.settings_restored = restore_mounted_source(settings_of(app), guard);
  report.phase = "complete";
  report.passed = capture_storage_isolated(root, kind, true, account) && reliability_report_accepts(report, true, kind);
  QV_CO_TRY(write_reliability_result(root, report));
  if (!report.passed) co_return check_failure("reliability_readback_contract_failed");
  co_return report;
}

}  // namespace

ReliabilityCaseServices reliability_case_services() {
  return ReliabilityCaseServices{.run = run_recording_reliability,
                                 .clean_up =
                                     [](std::optional<std::string> meeting, host::AppHandle app) {
                                       return recording::settle_check_capture(std::move(meeting), std::move(app));
                                     },
                                 .defaults = {}};
}

ReliabilityReport initial_reliability_report(ReliabilityKind kind) {
  ReliabilityReport report;
  const bool system = kind == ReliabilityKind::SoakSystem;
  if (system) report.capture_source = CheckCaptureSource::System;
  report.untouched_default = !system;
  return report;
}

core::Task<core::Result<ReliabilityReport>> run_reliability_case(host::AppHandle app, fs::path root, bool readback,
                                                                 ReliabilityKind kind,
                                                                 ReliabilityCaseServices services) {
  const auto account = storage::active_account_scope();
  if (!account || *account < 1) co_return check_failure("reliability_account_required");
  if (!capture_storage_isolated(root, kind, readback, *account)) co_return check_failure("reliability_isolation_required");
  // The program resolves its sessions folder on its own, so it must be shown to be the root's;
  // otherwise the case would work on other recordings.
  if (!same_components(storage::resolve_sessions_root().path(), root / "sessions"))
    co_return check_failure("reliability_existing_capture_refused");
  if (co_await capture_running(app)) co_return check_failure("reliability_existing_capture_refused");
  const bool system = kind == ReliabilityKind::SoakSystem;
  // The system soak is exempt, as it does not record from the default mix.
  if (!system && current_capture_source(app) != settings::CaptureSource::Mix)
    co_return check_failure("reliability_untouched_default_mix_required");
  auto ensured = ensure_mounted_default_mix(settings_of(app), system, readback);
  // A failure here returns at once, with no guard to restore from. Past this line both paths bring
  // their early failures back as a value, so control reaches the restore at the end.
  CaptureSourceBefore guard = QV_CO_TRY(std::move(ensured));
  core::Result<ReliabilityReport> ended = check_failure("reliability_isolation_required");
  if (readback) {
    ended = co_await read_back(app, std::move(root), kind, *account, guard);
  } else {
    ended = co_await first_run(app, std::move(root), kind, *account, guard, std::move(services));
  }
  // An early ending puts the source back here.
  (void)restore_mounted_source(settings_of(app), guard);
  co_return ended;
}

}  // namespace quorvil::selfcheck
