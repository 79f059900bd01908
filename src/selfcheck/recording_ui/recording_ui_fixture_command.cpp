#include "selfcheck/recording_ui/recording_ui_fixture_command.h"

#include <nlohmann/json.hpp>

#include "capture/audio_pipeline_state.h"
#include "sealed_case/recording_ui_guard.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/recording_ui_progress.h"
#include "selfcheck/recording_ui/fixture_plan.h"
#include "storage/account_scope.h"

namespace quorvil::selfcheck {
namespace {

using sealed_case::RecordingUiCaseState;

core::Json plan(const RecordingUiCaseState& state, bool ready) {
  return {{"ready", ready},
          {"mode", state.system ? "recording-ui-system" : "recording-ui"},
          {"readback", state.readback},
          {"step", state.step},
          {"sessionId", or_null(state.session_id)},
          {"imageSha", state.proof ? core::Json(state.proof->image) : core::Json(nullptr)}};
}

// The capture pipeline of the process, when one runs.
core::Task<std::optional<RunningCapture>> running_capture(host::AppHandle app) {
  auto pipelines = app.states->try_state<capture::AudioPipelineState>();
  if (!pipelines) co_return std::nullopt;
  co_return running_capture_of(co_await pipelines->lock());
}

// The failure rule of the call: recorded in the case, written to the progress file, answered.
std::unexpected<core::Error> fail_step(std::string_view code) {
  sealed_case::record_recording_ui_failure(code);
  (void)recording::write_recording_ui_progress();
  return check_failure(code);
}

// Rules 1 to 3 of a call: the answer when the step is not to be judged, none when it is.
std::optional<core::Result<core::Json>> before_the_step(const host::CallingWindow& window,
                                                        const sealed_case::RecordingUiSnapshot& observed) {
  if (!recording_ui_caller_allowed(window)) return check_failure("Sealed recording UI origin required");
  if (!sealed_case::recording_ui_check_active() || observed.manual_count > kManualCountLimit)
    return check_failure("recording_ui_snapshot_invalid");
  if (!sealed_case::recording_ui_state()) return unarmed_plan();
  return std::nullopt;
}

// The step judged under the case's lock, then the stored failure, the account, the capture
// phase and the progress file, each of which can still fail it.
core::Result<core::Json> judge_step(RecordingUiStep step, const sealed_case::RecordingUiSnapshot& observed,
                                    const StepEvidence& evidence) {
  std::optional<core::Result<StepVerdict>> verdict;
  std::optional<std::string> stored_failure;
  std::uint64_t account = 0;
  std::filesystem::path root;
  core::Json answer;
  sealed_case::update_recording_ui_state([&](RecordingUiCaseState& state) {
    // A stored failure is the case's outcome: a later step, the driver's `fail` among them, is
    // not judged over it, so the report keeps the code that ended the run.
    if (state.failure) {
      stored_failure = state.failure;
      verdict = StepVerdict{};
      return;
    }
    verdict = advance_recording_ui_step(state, step, observed, evidence);
    if (!*verdict) return;
    stored_failure = state.failure;
    account = state.account;
    root = state.root;
    answer = plan(state, (*verdict)->confirmed);
  });
  if (!verdict) return unarmed_plan();
  if (!*verdict) return fail_step(verdict->error().message);
  if (stored_failure) return fail_step(*stored_failure);
  if (storage::active_account_scope() != static_cast<storage::UserId>(account))
    return fail_step("recording_ui_account_changed");
  if (const auto& phase = (*verdict)->capture_phase) {
    if (auto published = record_capture_phase(root, *phase); !published) return fail_step(published.error().message);
  }
  if (auto written = recording::write_recording_ui_progress(); !written) return fail_step(written.error().message);
  return answer;
}

}  // namespace

core::Task<core::Result<core::Json>> standalone_recording_ui_fixture(RecordingUiStep step,
                                                                     sealed_case::RecordingUiSnapshot observed,
                                                                     host::CallingWindow window, host::AppHandle app) {
  if (auto answered = before_the_step(window, observed)) co_return std::move(*answered);
  StepEvidence evidence;
  evidence.capture = co_await running_capture(app);
  evidence.now = std::chrono::steady_clock::now();
  co_return judge_step(step, observed, evidence);
}

}  // namespace quorvil::selfcheck
