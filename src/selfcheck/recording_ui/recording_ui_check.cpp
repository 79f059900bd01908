#include "selfcheck/recording_ui/recording_ui_check.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "capture/audio_pipeline_state.h"
#include "core/path_components.h"
#include "desktop/chat_requests.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/recording_ui_guard.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/capture/mounted_default_mix.h"
#include "selfcheck/capture/recording_case_steps.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/recording_ui_progress.h"
#include "selfcheck/recording/speech_fixture.h"
#include "selfcheck/recording_ui/recording_ui_checkpoint.h"
#include "selfcheck/recording_ui/recording_ui_fixture_window.h"
#include "selfcheck/recording_ui/recording_ui_persistence.h"
#include "selfcheck/ui_check_words.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"
#include "visual/capture_preconditions.h"
#include "visual/capture_sources.h"
#include "visual_commands/finish_drain.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

using sealed_case::RecordingUiCaseState;
using sealed_case::RecordingUiReport;
using RecordingUiOutcome = core::Result<RecordingUiReport>;

// The same place, whether or not it exists yet.
bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const auto left = fs::weakly_canonical(a, ea);
  const auto right = fs::weakly_canonical(b, eb);
  return !ea && !eb && left == right;
}

// Set-up steps 1 to 3: the case, the account and the storage. Answers the account.
core::Result<std::uint64_t> sealed_account(const fs::path& root, bool system) {
  const auto which = ui_check_case_of(sealed_case::ui_check_case_number());
  const auto wanted = system ? UiCheckCase::RecordingUiSystem : UiCheckCase::RecordingUi;
  if (!sealed_case::recording_ui_check_active() || which != wanted || !sealed_case::is_standalone_ui_root(root)) {
    return check_failure("recording_ui_release_seal_required");
  }
  const auto account = storage::active_account_scope();
  if (!account || *account <= 0) return check_failure("recording_ui_account_required");
  if (!core::canonical_as_given(root) || !same_path(storage::configured_sessions_root(), root / "sessions")) {
    return check_failure("recording_ui_isolation_required");
  }
  return static_cast<std::uint64_t>(*account);
}

// One run from the guarded capture source on.
struct CheckRun {
  host::AppHandle app;
  fs::path root;
  std::uint64_t account = 0;
  bool readback = false, system = false;
  RecordingUiCheckLimits limits;
  std::shared_ptr<settings::SettingsState> settings;
  CaptureSourceBefore source;
  std::optional<FixtureWindow> fixture;
};

// Set-up steps 7 and 8: the case record, with the checkpoint's proof in a readback.
core::Status install_case(const CheckRun& run) {
  auto state = sealed_case::initial_recording_ui_case(run.root, run.account, run.readback, run.system);
  if (run.readback) {
    auto proof = read_back_recording_ui_meeting(run.root, run.account, run.system);
    if (!proof) return std::unexpected(proof.error());
    state.session_id = proof->session;
    state.proof = std::move(*proof);
  }
  if (!sealed_case::install_recording_ui_state(std::move(state))) return check_failure("recording_ui_single_case_required");
  return recording::write_recording_ui_progress();
}

// Set-up step 9 after the window: the one monitor, the permission and the stimuli.
core::Task<core::Status> prepare_capture(CheckRun& run) {
  const auto context = visual_commands::capture_context(run.app);
  auto monitors = visual::list_capture_monitors(context);
  if (!monitors) co_return check_failure("recording_ui_monitors_failed");
  if (monitors->size() != 1) co_return check_failure("recording_ui_single_monitor_required");
  if (!visual::ensure_screen_capture_permission(context)) {
    co_return check_failure("recording_ui_capture_permission_required");
  }
  StimulusSpeaker speak = run.limits.speak ? run.limits.speak : StimulusSpeaker(&recording::speak_fixture_text);
  auto references = co_await prepare_recording_ui_stimuli(run.root, std::move(speak));
  if (!references) co_return std::unexpected(references.error());
  const auto& monitor = monitors->front();
  const bool stored = sealed_case::update_recording_ui_state([&](RecordingUiCaseState& state) {
    state.monitor = {monitor.id, monitor.label, monitor.x, monitor.y, monitor.width, monitor.height};
    state.stimulus_references = std::move(*references);
  });
  if (!stored) co_return check_failure("recording_ui_state_missing");
  co_return core::ok();
}

// Set-up steps 9 and 10: what a first run shows, then the case armed.
core::Task<core::Status> arm_case(CheckRun& run) {
  if (!run.readback) {
    auto fixture = co_await open_recording_ui_fixture(run.app, run.limits.fixture_build);
    if (!fixture) co_return std::unexpected(fixture.error());
    run.fixture.emplace(std::move(*fixture));
    auto prepared = co_await prepare_capture(run);
    if (!prepared) co_return prepared;
  }
  // The chat window open, as the person has it who records from it or opens the history: a
  // hidden window's page draws no live line, and the program holds them back from it.
  desktop::pin_chatbot(run.app);
  const auto now = run.limits.now();
  const bool armed = sealed_case::update_recording_ui_state([now](RecordingUiCaseState& state) {
    state.armed = true;
    state.last_transition = now;
  });
  if (!armed) co_return check_failure("recording_ui_state_missing");
  co_return record_capture_phase(run.root, run.readback ? "recording_ui_readback_ready" : "recording_ui_mounted_ready");
}

// A failure of the waiting loop, unless the case already failed or is done.
void record_unless_settled(std::string_view code) {
  sealed_case::update_recording_ui_state([code](RecordingUiCaseState& state) {
    if (!state.failure && !state.done) sealed_case::apply_recording_ui_failure(state, code);
  });
}

// The waiting loop: until a failure is stored, the case is done or the deadline passes.
// Answers "recording_ui_state_missing" when the record went.
core::Task<core::Status> wait_for_case(const CheckRun& run) {
  const auto deadline = run.limits.now() + (run.readback ? run.limits.readback : run.limits.first_run);
  while (true) {
    const auto state = sealed_case::recording_ui_state();
    if (!state) co_return check_failure("recording_ui_state_missing");
    if (state->failure || state->done || run.limits.now() >= deadline) co_return core::ok();
    if (auto cancel = read_recording_ui_cancel_request(run.root); !cancel) {
      record_unless_settled(cancel.error().message);
    }
    if (auto written = recording::write_recording_ui_progress(); !written) {
      record_unless_settled(written.error().message);
    }
    co_await core::sleep_for(run.limits.poll);
  }
}

// End-of-run steps 1 to 3: the lease, the screen context, the capture and the source setting.
struct Cleanup {
  bool settled = false;
  bool restored = false;
};

core::Task<Cleanup> clean_up(CheckRun& run) {
  std::optional<std::string> meeting;
  sealed_case::update_recording_ui_state([&meeting](RecordingUiCaseState& state) {
    state.lease = false;
    ++state.notifier;
    meeting = state.session_id;
  });
  visual_commands::stop_active_screen_context(run.app);
  Cleanup cleanup;
  cleanup.settled = co_await recording::settle_check_capture(meeting, run.app, run.limits.settle);
  cleanup.restored = restore_mounted_source(*run.settings, run.source);
  co_return cleanup;
}

// End-of-run steps 4 to 8.
RecordingUiOutcome conclude(const CheckRun& run, const Cleanup& cleanup) {
  std::optional<RecordingUiCaseState> ended;
  sealed_case::update_recording_ui_state([&](RecordingUiCaseState& state) {
    if (!state.failure && !state.done) sealed_case::apply_recording_ui_failure(state, "recording_ui_deadline");
    state.report.cleanup_complete = cleanup.settled;
    if (state.system) state.report.settings_restored = cleanup.restored;
    if (!cleanup.settled || !cleanup.restored) state.report.passed = false;
    // The end's report is written even when its step and phase were written just before.
    state.progress_memo.reset();
    ended = state;
  });
  if (!ended) return check_failure("recording_ui_state_missing");
  QV_TRY(recording::write_recording_ui_progress());
  if (ended->failure) return check_failure(*ended->failure);
  const auto& report = ended->report;
  if (!cleanup.settled || !cleanup.restored || !ended->done ||
      !recording_ui_report_accepts(report, run.readback, run.system) ||
      (run.system && report.settings_restored != true)) {
    return check_failure("recording_ui_deadline_or_contract");
  }
  if (!run.readback) QV_TRY(leave_recording_ui_checkpoint(run.root, run.account, run.system, ended->proof));
  return report;
}

core::Task<RecordingUiOutcome> guarded_run(CheckRun& run) {
  QV_CO_TRY(install_case(run));
  // Failures of the set-up are answered as they are: the case was not armed.
  auto armed = co_await arm_case(run);
  if (!armed) co_return std::unexpected(armed.error());
  auto waited = co_await wait_for_case(run);
  const auto cleanup = co_await clean_up(run);
  if (!waited) co_return std::unexpected(waited.error());
  co_return conclude(run, cleanup);
}

}  // namespace

core::Task<RecordingUiOutcome> run_recording_ui_check(host::AppHandle app, fs::path root, bool readback, bool system,
                                           RecordingUiCheckLimits limits) {
  auto account = sealed_account(root, system);
  if (!account) co_return std::unexpected(account.error());
  auto mounted = co_await take_mounted_source(app, system, readback, "recording_ui_existing_capture_refused");
  if (!mounted) co_return std::unexpected(mounted.error());
  // Named first: GCC 12 copies a braced aggregate inside a co_await expression bytewise.
  CheckRun run{app, std::move(root), *account, readback, system, std::move(limits), std::move(mounted->settings),
               mounted->source, std::nullopt};
  auto outcome = co_await guarded_run(run);
  // Whatever ended the run, the source is the one found (a second restore changes nothing).
  (void)restore_mounted_source(*run.settings, run.source);
  co_return outcome;
}

}  // namespace quorvil::selfcheck
