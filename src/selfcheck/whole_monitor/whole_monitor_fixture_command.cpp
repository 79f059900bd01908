#include "selfcheck/whole_monitor/whole_monitor_fixture_command.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "capture/audio_pipeline_state.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording_ui/fixture_plan.h"
#include "selfcheck/whole_monitor/whole_monitor_progress.h"

namespace quorvil::selfcheck {
namespace {

using sealed_case::WholeMonitorCase;
using sealed_case::WholeMonitorCaseState;

// Records `code` (an earlier failure stays), writes the progress file and fails with the first
// failure of the case.
std::unexpected<core::Error> fail_case(WholeMonitorCase& record, std::string_view code) {
  std::string first;
  {
    std::lock_guard lock(record.mutex);
    sealed_case::record_whole_monitor_failure(record.state, code);
    first = *record.state.failure_code;
  }
  (void)write_whole_monitor_progress();
  return check_failure(first);
}

}  // namespace

core::Json whole_monitor_plan(const WholeMonitorCaseState& state, bool ready) {
  const auto& proof = state.stored_proof;
  return core::Json{
      {"ready", ready},
      {"mode", state.system_variant ? "whole-monitor-system" : "whole-monitor"},
      {"readback", state.readback},
      {"step", state.case_step},
      {"sessionId", or_null(state.session_id)},
      {"imageSha", proof ? core::Json(proof->image) : core::Json(nullptr)},
      {"imageTranscriptId", proof ? core::Json(proof->image_transcript_id) : core::Json(nullptr)},
      {"imageFile", proof ? core::Json(proof->image_file) : core::Json(nullptr)},
      {"imageWidth", state.display ? state.display->width : 0},
      {"imageHeight", state.display ? state.display->height : 0},
  };
}

core::Task<core::Result<core::Json>> standalone_whole_monitor_fixture(WholeMonitorStep step,
                                                                      sealed_case::WholeMonitorSnapshot observed,
                                                                      host::CallingWindow window, host::AppHandle app) {
  if (!recording_ui_caller_allowed(window)) co_return check_failure("Sealed whole-monitor origin required");
  WholeMonitorCase* record = sealed_case::whole_monitor_case();
  if (!sealed_case::whole_monitor_check_active() || observed.manual_count > kManualCountLimit) {
    if (!record) co_return check_failure("whole_monitor_snapshot_invalid");
    co_return fail_case(*record, "whole_monitor_snapshot_invalid");
  }
  if (!record) co_return unarmed_plan();

  // The pipeline slot before the case's lock; only the started step keeps it while it judges.
  std::optional<capture::AudioPipelineState::Locked> slot;
  if (auto pipelines = app.states->try_state<capture::AudioPipelineState>()) slot = co_await pipelines->lock();
  WholeMonitorEvidence evidence;
  if (slot) evidence.capture = running_capture_of(*slot);
  if (step != WholeMonitorStep::Started) slot.reset();

  std::optional<MeetingCheck> check;
  {
    std::lock_guard lock(record->mutex);
    check = meeting_check_for(record->state, step, observed, evidence.capture.has_value());
  }
  if (check) evidence.meeting = check_case_meeting(*check);

  core::Result<StepVerdict> verdict = check_failure("whole_monitor_state_missing");
  std::filesystem::path root;
  {
    std::lock_guard lock(record->mutex);
    // A recorded failure is final: no step is judged after it.
    auto& state = record->state;
    verdict = state.failure_code ? check_failure(*state.failure_code)
                                 : advance_whole_monitor_step(state, step, observed, evidence);
    root = state.root;
  }
  slot.reset();
  if (!verdict) co_return fail_case(*record, verdict.error().message);
  if (verdict->capture_phase) {
    if (auto phase = record_capture_phase(root, *verdict->capture_phase); !phase)
      co_return fail_case(*record, phase.error().message);
  }
  if (auto written = write_whole_monitor_progress(); !written) co_return fail_case(*record, written.error().message);

  // Another writer may have failed the case meanwhile.
  std::optional<std::string> failed;
  core::Json plan;
  {
    std::lock_guard lock(record->mutex);
    failed = record->state.failure_code;
    plan = whole_monitor_plan(record->state, verdict->confirmed);
  }
  if (failed) co_return fail_case(*record, *failed);
  co_return plan;
}

}  // namespace quorvil::selfcheck
