#include "selfcheck/recording/recording_ui_progress.h"

#include <mutex>

#include "core/json_write.h"
#include "selfcheck/check_file.h"

namespace quorvil::selfcheck::recording {

std::string recording_ui_progress_document(const sealed_case::RecordingUiCaseState& state) {
  core::Json document = core::Json::object();
  document["step"] = state.step;
  document["report"] = core::to_json_value(state.report);
  document["lease"] = state.lease;
  document["sessionBound"] = state.session_id.has_value();
  document["readback"] = state.readback;
  document["lastSamplePresent"] = state.last_sample_present;
  document["after"] = core::to_json_value(state.after);
  document["latestSnapshot"] = state.latest_snapshot ? core::to_json_value(*state.latest_snapshot) : core::Json();
  return document.dump(2);
}

core::Status write_recording_ui_progress() {
  // The check's own loop and the driver's calls write the file from different threads: one
  // write at a time, each the state as it was when its turn came, so the file never goes back
  // to an older state and no write finds the other's temporary file in its way.
  static std::mutex writing;
  const std::lock_guard one_at_a_time(writing);
  std::optional<std::string> document;
  std::filesystem::path root;
  sealed_case::update_recording_ui_state([&](sealed_case::RecordingUiCaseState& state) {
    const auto now = std::chrono::steady_clock::now();
    const auto& memo = state.progress_memo;
    if (memo && memo->step == state.step && memo->phase == state.report.phase &&
        now - memo->at < kProgressRewriteAfter) {
      return;
    }
    state.progress_memo = sealed_case::ProgressMemo{state.report.phase, state.step, now};
    document = recording_ui_progress_document(state);
    root = state.root;
  });
  if (!document) return core::ok();
  return write_check_file(root / kRecordingUiProgressFile, *document);
}

}  // namespace quorvil::selfcheck::recording
