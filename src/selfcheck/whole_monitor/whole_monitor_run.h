// The native half of the whole-monitor case ("whole-monitor", "whole-monitor-system"). Its start
// seals the run (the case, its account, its storage, no capture running, the capture source
// guarded), then either proves in a fresh readback process that the checkpoint's meeting is
// unchanged, or selects the one display a first run records. Both install the case record. A
// first run then prepares the display: the foreign fixture's manifest, the program's windows
// laid out over it, the fixture adopted, an ordinary capture that must show the program's own
// marker, and the spoken stimuli.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/foreign_fixture.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/capture/mounted_default_mix.h"
#include "selfcheck/recording_ui/recording_ui_stimuli.h"
#include "selfcheck/whole_monitor/incognito_cue.h"
#include "selfcheck/whole_monitor/positive_control.h"
#include "selfcheck/whole_monitor/whole_monitor_presentation.h"
#include "selfcheck/recording/settle_check_capture.h"
#include "settings/settings_state.h"
#include "visual/visual_references.h"

namespace quorvil::selfcheck {

using IncognitoCueObserver = std::function<std::optional<bool>(const std::vector<visual::VisualReference>& references)>;

// The bounds of the run's waits, its clock and sleep, and what speaks and captures for it.
struct WholeMonitorRunLimits {
  std::chrono::steady_clock::duration fixture_wait = std::chrono::seconds(45);
  std::chrono::steady_clock::duration fixture_poll = std::chrono::milliseconds(200);
  std::chrono::steady_clock::duration presentation = std::chrono::seconds(10);
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<core::Task<void>(std::chrono::steady_clock::duration)> sleep = &core::sleep_for;
  PositiveControlLimits control;
  StimulusSpeaker speak;          // none: recording::speak_fixture_text
  ControlCapture control_capture;  // none: capture_control_frame of the sealed display
  std::chrono::steady_clock::duration first_run_wait = std::chrono::seconds(900);
  std::chrono::steady_clock::duration readback_wait = std::chrono::seconds(90);
  std::chrono::steady_clock::duration loop = std::chrono::milliseconds(100);
  std::chrono::milliseconds transition_drain = std::chrono::seconds(15);
  std::chrono::steady_clock::duration streams_stop = std::chrono::seconds(3);
  std::chrono::steady_clock::duration streams_step = std::chrono::milliseconds(20);
  recording::CaptureSettleLimits settle;
  // Whether a screenshot of the meeting is tied to a live line of the incognito passage: true,
  // false, or none while that cannot be told. The window is restored only once it answers true.
  IncognitoCueObserver observe_incognito_cue = &observe_incognito_cue_reference;
};

// What a started run keeps between its steps.
struct WholeMonitorRun {
  host::AppHandle app;
  std::filesystem::path root;
  std::int64_t account = 0;
  bool readback = false;
  bool system = false;
  WholeMonitorRunLimits limits;
  std::shared_ptr<settings::SettingsState> settings;
  CaptureSourceBefore source;
  sealed_case::CaseDisplay display;
  // The display a first run records; none in a readback.
  std::optional<core::CaptureMonitor> monitor;
  std::set<std::string> approved_rasters;
  // The checkpoint's proof, in a readback.
  std::optional<sealed_case::Proof> proof;
  std::optional<sealed_case::Foreign> foreign;
  // Held until the run ends; dropping it puts the program's windows back.
  std::optional<WholeMonitorPresentation> presentation;
};

// Start, the readback or the display, and the case record installed. Codes:
// "whole_monitor_release_seal_required", "whole_monitor_account_required",
// "whole_monitor_isolation_required", "mounted_default_mix_required", the checkpoint reader's,
// "whole_monitor_fresh_process_required", "whole_monitor_checkpoint_source_changed",
// "whole_monitor_ledger_invalid", the meeting verification's,
// "whole_monitor_fresh_artifacts_changed", "whole_monitor_monitors_failed",
// "whole_monitor_single_display_required", "whole_monitor_single_case_required". Once the
// capture source was guarded, a failure puts it back before it is answered.
core::Task<core::Result<WholeMonitorRun>> start_whole_monitor_run(host::AppHandle app, std::filesystem::path root,
                                                                  bool readback, bool system,
                                                                  WholeMonitorRunLimits limits = {});

// A first run's preparation of its display. Codes: "whole_monitor_permission_required", the
// fixture manifest reader's (after 45 s), "whole_monitor_presentation_dispatch",
// "whole_monitor_presentation_timeout", "whole_monitor_presentation_closed", the presentation's,
// "whole_monitor_state_missing", the positive control's, the stimuli's.
core::Task<core::Status> prepare_whole_monitor_first_run(WholeMonitorRun& run);

// From the front end's start on: the wait for its end in a loop of passes (the case's seal,
// the cancel request, incognito before the spoken passage and the restore after it, the
// progress file), the wind-down that always runs in full, and the outcome; a passing first run
// proves its meeting once more and leaves the checkpoint. Codes: the capture phase's,
// "whole_monitor_state_missing", the progress writer's, the first failure the case recorded
// ("whole_monitor_cancelled", "whole_monitor_case_seal_changed",
// "whole_monitor_transition_drain_timeout", the transitions', ...),
// "whole_monitor_contract_failed", "whole_monitor_proof_missing", the meeting verification's,
// "whole_monitor_final_artifacts_changed", the checkpoint writer's.
core::Task<core::Result<sealed_case::WholeMonitorReport>> finish_whole_monitor_run(WholeMonitorRun& run);

// The whole run: the start, a first run's preparation, then the finish. The capture source is
// put back on every path once it was guarded.
core::Task<core::Result<sealed_case::WholeMonitorReport>> run_whole_monitor_check(host::AppHandle app,
                                                                                 std::filesystem::path root,
                                                                                 bool readback, bool system,
                                                                                 WholeMonitorRunLimits limits = {});

// The fixture's manifest for `monitor`, read again every `poll` until it is accepted or
// `deadline` passed: then the reader's last code.
core::Task<core::Result<sealed_case::Foreign>> await_foreign_fixture(const std::filesystem::path& root,
                                                                     const core::CaptureMonitor& monitor,
                                                                     std::chrono::steady_clock::time_point deadline,
                                                                     const WholeMonitorRunLimits& limits);

}  // namespace quorvil::selfcheck
