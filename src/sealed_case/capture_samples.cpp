/*
 * Sorts each captured sample into the counters of the sealed case it belongs to, and returns at
 * once when that case's check is inactive. Both hooks touch the case state only inside the
 * callback they hand to its accessor, and compare the session id there before changing a counter.
 */
#include "sealed_case/capture_samples.h"

#include "sealed_case/monitor_lease.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/recording_ui_guard.h"
#include "sealed_case/whole_monitor_case.h"

namespace quorvil::sealed_case {

void note_whole_monitor_sample(const host::AppHandle& app, std::string_view session_id, std::uint64_t captured_at_ms) {
  if (!whole_monitor_check_active()) return;
  const bool incognito = incognito_on(app);
  with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    if (state.session_id != session_id) return;
    auto& report = state.report;
    // During the incognito step, a sample taken before the speech began still counts as visible:
    // with a start of 5000, one at 4999 goes to samples_visible and one at 5000 is counted here.
    if (state.case_step == kIncognitoCaseStep && captured_at_ms >= state.incognito_speech_started_ms) {
      report.samples_incognito += 1;
      return;
    }
    report.samples_visible += 1;
    if (state.case_step == kIncognitoCaseStep + 1 && !incognito && state.restored_at_ms != 0 &&
        captured_at_ms >= state.restored_at_ms) {
      state.samples_after_restore += 1;
    }
  });
}

void note_recording_ui_sample(std::string_view session_id, std::uint64_t captured_at_ms) {
  if (!recording_ui_check_active()) return;
  const auto at = static_cast<std::int64_t>(captured_at_ms);
  update_recording_ui_state([&](RecordingUiCaseState& state) {
    if (state.session_id != session_id || !state.armed || !state.lease || state.readback) return;
    // Capture times must strictly rise, so an equal time is rejected too. A rejected sample leaves
    // last_sample_ms alone, and the next one is measured against the last accepted time.
    if (state.last_sample_present && at <= state.last_sample_ms) {
      if (!state.failure) apply_recording_ui_failure(state, "recording_ui_sample_rejected");
      return;
    }
    state.report.samples += 1;
    state.last_sample_present = true;
    state.last_sample_ms = at;
  });
}

}  // namespace quorvil::sealed_case
