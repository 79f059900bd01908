#include "selfcheck/whole_monitor/whole_monitor_run.h"

#include <unistd.h>

#include <utility>

#include "core/path_components.h"
#include "desktop/main_thread_call.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/recording_case_steps.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/speech_fixture.h"
#include "selfcheck/ui_check_words.h"
#include "selfcheck/whole_monitor/meeting_proof.h"
#include "selfcheck/whole_monitor/whole_monitor_checkpoint.h"
#include "selfcheck/worker_call.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"
#include "visual/capture_preconditions.h"
#include "visual/capture_sources.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

using sealed_case::WholeMonitorCaseState;

// Start steps 1 to 3: the case and its variant, the marked root as given, the account and the
// storage. Answers the account.
core::Result<std::int64_t> sealed_whole_monitor_account(const fs::path& root, bool system) {
  const auto wanted = system ? UiCheckCase::WholeMonitorSystem : UiCheckCase::WholeMonitor;
  if (!sealed_case::whole_monitor_check_active() || ui_check_case_of(sealed_case::ui_check_case_number()) != wanted ||
      !sealed_case::is_standalone_ui_root(root) || !core::canonical_as_given(root)) {
    return check_failure("whole_monitor_release_seal_required");
  }
  const auto account = storage::active_account_scope();
  if (!account || *account <= 0) return check_failure("whole_monitor_account_required");
  if (!core::same_components(storage::configured_sessions_root(), root / "sessions")) {
    return check_failure("whole_monitor_isolation_required");
  }
  return static_cast<std::int64_t>(*account);
}

// Readback steps 7 to 13: another process's checkpoint of this account and variant, and its
// meeting proven unchanged.
core::Status read_back_checkpoint(WholeMonitorRun& run) {
  auto checkpoint = load_whole_monitor_checkpoint(run.root);
  if (!checkpoint) return std::unexpected(checkpoint.error());
  if (checkpoint->pid == static_cast<std::uint32_t>(::getpid()) || checkpoint->account != run.account ||
      checkpoint->version != kWholeMonitorCheckpointVersion) {
    return check_failure("whole_monitor_fresh_process_required");
  }
  const auto wanted_source =
      run.system ? std::optional<CheckCaptureSource>(CheckCaptureSource::System) : std::nullopt;
  if (checkpoint->capture_source != wanted_source) return check_failure("whole_monitor_checkpoint_source_changed");
  auto ledger = parse_approved_rasters(checkpoint->approved_rasters);
  if (!ledger) return std::unexpected(ledger.error());
  const sealed_case::Proof& stored = checkpoint->proof;
  auto proof = verify_whole_monitor_meeting(run.root, run.account, stored.session, stored.width, stored.height,
                                            *ledger, stored);
  if (!proof) return std::unexpected(proof.error());
  if (!same_proof(*proof, stored)) return check_failure("whole_monitor_fresh_artifacts_changed");
  run.approved_rasters = std::move(*ledger);
  run.display = {"", stored.width, stored.height};
  run.proof = std::move(checkpoint->proof);
  return core::ok();
}

// Step 14: the one display of a first run.
core::Status select_display(WholeMonitorRun& run) {
  auto listed = visual::list_capture_monitors(visual_commands::capture_context(run.app));
  if (!listed) return check_failure("whole_monitor_monitors_failed");
  if (listed->size() != 1) return check_failure("whole_monitor_single_display_required");
  run.monitor = listed->front();
  run.display = {run.monitor->id, run.monitor->width, run.monitor->height};
  return core::ok();
}

// Step 15.
core::Status install_case(const WholeMonitorRun& run) {
  auto state = sealed_case::new_whole_monitor_case(run.root, run.account, run.readback, run.system);
  state.approved_rasters = run.approved_rasters;
  state.display = run.display;
  state.monitor = run.monitor;
  if (run.proof) {
    state.stored_proof = run.proof;
    state.session_id = run.proof->session;
    // This fresh process found the meeting as the first run proved it: the same summary and the
    // same WAV, whose start the first run compared with its capture.
    state.report.fresh_process_readback = state.report.summary_saved = state.report.wav_matches_capture = true;
  }
  if (!sealed_case::install_whole_monitor_case(std::move(state))) {
    return check_failure("whole_monitor_single_case_required");
  }
  return core::ok();
}

core::Status start_after_guard(WholeMonitorRun& run) {
  QV_TRY(run.readback ? read_back_checkpoint(run) : select_display(run));
  return install_case(run);
}

// Step 19: the program's windows laid out on the main thread, waited for within the limit.
core::Task<core::Status> present_windows(WholeMonitorRun& run) {
  const auto& foreign = *run.foreign;
  const shell::Rect bounds{{foreign.point_x, foreign.point_y}, {foreign.point_width, foreign.point_height}};
  auto work = [app = run.app, bounds, limit = run.limits.presentation]() {
    return desktop::ask_main_thread<WholeMonitorPresentation>(
        app, std::chrono::steady_clock::now() + limit,
        [app, bounds]() { return present_whole_monitor_layout(app, bounds); },
        {.not_scheduled = "whole_monitor_presentation_dispatch",
         .timed_out = "whole_monitor_presentation_timeout",
         .ended = "whole_monitor_presentation_closed"});
  };
  // Through a worker, which waits for the main thread without holding the run's executor.
  auto presented = co_await on_worker(std::move(work));
  if (!presented) co_return check_failure("whole_monitor_presentation_closed");
  if (!*presented) co_return std::unexpected(presented->error());
  run.presentation.emplace(std::move(**presented));
  co_return core::ok();
}

// Step 21 with the display capture, unless the limits bring their own.
ControlCapture control_capture_for(const WholeMonitorRun& run) {
  if (run.limits.control_capture) return run.limits.control_capture;
  ControlSeal seal{run.root, *run.monitor, run.account, *run.foreign};
  return [context = visual_commands::capture_context(run.app), seal = std::move(seal)]() {
    return capture_control_frame(context, seal);
  };
}

}  // namespace

core::Task<core::Result<sealed_case::Foreign>> await_foreign_fixture(const fs::path& root,
                                                                     const core::CaptureMonitor& monitor,
                                                                     std::chrono::steady_clock::time_point deadline,
                                                                     const WholeMonitorRunLimits& limits) {
  while (true) {
    auto read = [&root, &monitor]() { return sealed_case::read_foreign_fixture(root, monitor); };
    auto foreign = co_await on_worker(std::move(read));
    if (foreign && *foreign) co_return std::move(**foreign);
    if (limits.now() >= deadline) {
      if (!foreign) co_return check_failure("whole_monitor_foreign_invalid");
      co_return std::unexpected(foreign->error());
    }
    co_await limits.sleep(limits.fixture_poll);
  }
}

core::Task<core::Result<WholeMonitorRun>> start_whole_monitor_run(host::AppHandle app, fs::path root, bool readback,
                                                                  bool system, WholeMonitorRunLimits limits) {
  auto account = sealed_whole_monitor_account(root, system);
  if (!account) co_return std::unexpected(account.error());
  auto mounted = co_await take_mounted_source(app, system, readback, "whole_monitor_isolation_required");
  if (!mounted) co_return std::unexpected(mounted.error());
  // Named first: GCC 12 copies a braced aggregate inside a co_await expression bytewise.
  WholeMonitorRun run{.app = app, .root = std::move(root), .account = *account, .readback = readback,
                      .system = system, .limits = std::move(limits), .settings = std::move(mounted->settings),
                      .source = mounted->source};
  if (auto started = start_after_guard(run); !started) {
    (void)restore_mounted_source(*run.settings, run.source);
    co_return std::unexpected(started.error());
  }
  co_return std::move(run);
}

core::Task<core::Status> prepare_whole_monitor_first_run(WholeMonitorRun& run) {
  if (!visual::ensure_screen_capture_permission(visual_commands::capture_context(run.app))) {
    co_return check_failure("whole_monitor_permission_required");
  }
  const auto deadline = run.limits.now() + run.limits.fixture_wait;
  auto foreign = co_await await_foreign_fixture(run.root, *run.monitor, deadline, run.limits);
  if (!foreign) co_return std::unexpected(foreign.error());
  run.foreign = std::move(*foreign);
  auto presented = co_await present_windows(run);
  if (!presented) co_return presented;
  const bool adopted =
      sealed_case::with_whole_monitor_case([&run](WholeMonitorCaseState& state) { state.foreign = run.foreign; });
  if (!adopted) co_return check_failure("whole_monitor_state_missing");
  auto controlled = co_await run_positive_control(control_capture_for(run), run.limits.control);
  if (!controlled) co_return controlled;
  StimulusSpeaker speak = run.limits.speak ? run.limits.speak : StimulusSpeaker(&recording::speak_fixture_text);
  auto stimuli = co_await prepare_recording_ui_stimuli(run.root, std::move(speak));
  if (!stimuli) co_return std::unexpected(stimuli.error());
  const bool stored = sealed_case::with_whole_monitor_case([&stimuli](WholeMonitorCaseState& state) {
    state.before_speech_reference = (*stimuli)[0];
    state.incognito_speech_reference = (*stimuli)[2];
    state.report.foreign_fixture_owned = true;
    state.report.positive_own_marker = true;
  });
  if (!stored) co_return check_failure("whole_monitor_state_missing");
  co_return core::ok();
}

}  // namespace quorvil::selfcheck
