#include "selfcheck/capture/recording_case_flow.h"

#include <unistd.h>

#include "capture/audio_pipeline_state.h"
#include "core/ids.h"
#include "sealed_case/live_transcript_observer.h"
#include "selfcheck/capture/capture_checkpoint.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/capture/recording_case_steps.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/recording/fixture_tools.h"
#include "selfcheck/recording/settle_check_capture.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"
#include "templates/prompt_templates.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using recording::CaptureSource;
using recording::Report;

// Puts the capture source found at the start back when it goes, on every path.
class SourceRestore {
 public:
  SourceRestore(host::AppHandle app, settings::CaptureSource source) : m_app(std::move(app)), m_source(source) {}
  SourceRestore(const SourceRestore&) = delete;
  SourceRestore& operator=(const SourceRestore&) = delete;
  ~SourceRestore() { set_capture_source(m_app, m_source); }

 private:
  host::AppHandle m_app;
  settings::CaptureSource m_source;
};

// Unregisters the live observer on every path.
struct ObserverRegistration {
  std::shared_ptr<sealed_case::LiveTranscriptObserverSlot> slot = std::make_shared<sealed_case::LiveTranscriptObserverSlot>();
  ObserverRegistration() { sealed_case::register_live_transcript_observer(slot); }
  ObserverRegistration(const ObserverRegistration&) = delete;
  ObserverRegistration& operator=(const ObserverRegistration&) = delete;
  ~ObserverRegistration() { sealed_case::register_live_transcript_observer(nullptr); }
};

core::Status write_human_passage(const fs::path& root) {
  auto passage = templates::clean_prompt_template_text(kMicrophoneFixtureDocument);
  if (!passage || passage->empty()) return check_failure("recording_human_speech_missing");
  return recording::write_recording_private_file(root / kMicrophoneSpeechFile, *passage);
}

core::Task<std::optional<std::string>> owned_meeting_id(host::AppHandle app, std::string owned_name) {
  auto session = co_await app.states->state<sessions::SessionManagerState>().manager->fetch_session();
  if (session && session->name == owned_name) co_return session->id;
  co_return std::nullopt;
}

// Step 15's checkpoint once the run passed.
core::Status write_checkpoint(const fs::path& root, CaptureSource source, std::int64_t account,
                              const std::optional<std::string>& meeting, const recording::RecordingDigests& digests,
                              const Report& report) {
  if (storage::active_account_scope() != account) return check_failure("recording_account_changed");
  if (!meeting) return check_failure("recording_session_missing");
  const CaptureCheckpoint checkpoint{static_cast<std::uint32_t>(::getpid()),
                                     account,
                                     *meeting,
                                     source,
                                     digests.transcript,
                                     digests.summary,
                                     digests.wav,
                                     report};
  std::string bytes;
  try {
    bytes = serialize_capture_checkpoint(checkpoint);
  } catch (const std::exception&) {
    return check_failure("recording_checkpoint_invalid");
  }
  if (!recording::write_recording_private_file(root / kRecordingCheckpointFile, bytes)) {
    return check_failure("recording_checkpoint_write_failed");
  }
  return core::ok();
}

core::Task<core::Result<Report>> first_run(host::AppHandle app, fs::path root, CaptureSource source,
                                           std::int64_t account, RecordingCaseServices services) {
  if (recording::path_entry_exists(root / kRecordingCheckpointFile) ||
      recording::path_entry_exists(root / recording::kPlaybackMarkerFile)) {
    co_return check_failure("recording_fresh_state_required");
  }
  QV_CO_TRY(write_human_passage(root));
  const settings::CaptureSource before = current_capture_source(app);
  if (source == CaptureSource::Mix && before != settings::CaptureSource::Mix) {
    co_return check_failure("recording_default_mix_required");
  }
  std::optional<SourceRestore> restore;
  restore.emplace(app, before);
  if (source != CaptureSource::Mix) set_capture_source(app, settings_source_of(source));
  Report report = recording::initial_recording_report(source == CaptureSource::Mix);
  ObserverRegistration observer;
  const std::string owned_name = std::string(kOwnedRecordingPrefix) + core::new_uuid();

  recording::RecordingCheckRun run{root, source, owned_name, observer.slot, app, record_capture_phase, services.limits};
  recording::RecordingCheckOutputs outputs;
  co_await await_no_transition(services.limits.start);
  auto ran = co_await services.run(std::move(run), report, outputs);
  std::optional<std::string> meeting = outputs.meeting_id;
  if (!meeting) meeting = co_await owned_meeting_id(app, owned_name);
  const bool cleaned = co_await services.clean_up(meeting, app);
  report.cleanup_complete =
      cleaned && !outputs.timed_out && (ran || ran.error().message != recording::kFixtureCleanupFailed);
  if (outputs.stop_flag) outputs.stop_flag->store(true);
  restore.reset();
  report.settings_restored = current_capture_source(app) == before;

  report.phase = ran ? "complete" : ran.error().message;
  report.passed =
      ran && recording::recording_report_passed(report, false, source) && storage::active_account_scope() == account;
  if (!report.cleanup_complete) {
    report.phase = "recording_cleanup_incomplete";
  } else if (ran && !report.passed) {
    report.phase = "recording_contract_failed";
  }
  QV_CO_TRY(write_check_record(root / kRecordingResultFile, report));
  if (!report.cleanup_complete) co_return check_failure("recording_cleanup_incomplete");
  if (!ran) co_return std::unexpected(ran.error());
  if (!report.passed) co_return check_failure("recording_contract_failed");
  if (auto written = write_checkpoint(root, source, account, meeting, *ran, report); !written) {
    if (written.error().message != "recording_checkpoint_write_failed") co_return std::unexpected(written.error());
    report.passed = false;
    report.phase = "recording_checkpoint_write_failed";
    QV_CO_TRY(write_check_record(root / kRecordingResultFile, report));
    co_return std::unexpected(written.error());
  }
  co_return report;
}

}  // namespace

RecordingCaseServices recording_case_services() {
  return RecordingCaseServices{.run = recording::mounted_recording_check,
                               .clean_up =
                                   [](std::optional<std::string> meeting, host::AppHandle app) {
                                     return recording::settle_check_capture(std::move(meeting), std::move(app));
                                   },
                               .load_readback = recording::read_back_recorded_session,
                               .limits = {}};
}

core::Task<core::Result<Report>> run_recording_case(host::AppHandle app, fs::path root, bool readback,
                                                    CaptureSource source, RecordingCaseServices services) {
  if (!sealed_case::is_standalone_ui_root(root) || !canonical_as_given(root))
    co_return check_failure("recording_root_invalid");
  const auto account = storage::active_account_scope();
  if (!account || *account < 1) co_return check_failure("recording_account_required");
  if (!same_components(storage::resolve_sessions_root().path(), root / "sessions")) {
    co_return check_failure("recording_storage_root_mismatch");
  }
  if (co_await capture_running(app)) co_return check_failure("recording_existing_capture_refused");
  if (readback) co_return co_await read_back_recording_case(app, std::move(root), source, *account, services);
  co_return co_await first_run(app, std::move(root), source, *account, std::move(services));
}

}  // namespace quorvil::selfcheck
