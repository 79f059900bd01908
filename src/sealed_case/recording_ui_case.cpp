/*
 * Keeps one process-wide record of the recording UI case behind a mutex. An installed record stays
 * until it is cleared, and a second install is refused. Writers change it in place through a
 * callback, while readers get a copy.
 */
#include "sealed_case/recording_ui_case.h"

#include <mutex>

namespace quorvil::sealed_case {
namespace {

std::mutex g_mutex;
std::optional<RecordingUiCaseState> g_state;

}  // namespace

RecordingUiCaseState initial_recording_ui_case(std::filesystem::path root, std::uint64_t account, bool readback,
                                               bool system) {
  RecordingUiCaseState state;
  state.root = std::move(root);
  state.account = account;
  state.readback = readback;
  state.system = system;
  // A readback starts at step 10 with the flags below already true, as it does not repeat the
  // recording steps.
  state.step = readback ? 10 : 0;
  state.last_transition = std::chrono::steady_clock::now();
  if (system) {
    state.report.capture_source = "system";
    state.report.source_matches = false;
    state.report.settings_restored = false;
  }
  if (readback) {
    auto& r = state.report;
    r.wav_matches_capture = r.summary_saved = r.history_matches = r.fresh_process_readback = r.cleanup_complete = true;
  }
  return state;
}

bool install_recording_ui_state(RecordingUiCaseState state) {
  std::lock_guard lock(g_mutex);
  if (g_state) return false;
  g_state = std::move(state);
  return true;
}

bool update_recording_ui_state(const std::function<void(RecordingUiCaseState&)>& change) {
  std::lock_guard lock(g_mutex);
  if (!g_state) return false;
  // Runs with the non-recursive mutex held, so the callback must not call the install, update,
  // copy, record-failure or clear functions here.
  change(*g_state);
  return true;
}

std::optional<RecordingUiCaseState> recording_ui_state() {
  std::lock_guard lock(g_mutex);
  // The copy still shares the capture buffer, which is held by shared pointer.
  return g_state;
}

// Takes no lock itself. After two failures the count has risen by two, while phase and failure
// hold the later code.
void apply_recording_ui_failure(RecordingUiCaseState& state, std::string_view code) {
  state.report.phase = std::string(code);
  state.report.passed = false;
  ++state.report.unexpected_actions;
  state.failure = std::string(code);
  state.lease = false;
  ++state.notifier;
}

void record_recording_ui_failure(std::string_view code) {
  update_recording_ui_state([code](RecordingUiCaseState& state) { apply_recording_ui_failure(state, code); });
}

void clear_recording_ui_state() {
  std::lock_guard lock(g_mutex);
  g_state.reset();
}

}  // namespace quorvil::sealed_case
