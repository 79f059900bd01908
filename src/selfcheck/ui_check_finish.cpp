#include "selfcheck/ui_check_finish.h"

#include <unistd.h>

#include "core/text.h"
#include "selfcheck/capture_hand_over.h"
#include "selfcheck/check_file.h"
#include "selfcheck/owned_agent_service.h"
#include "selfcheck/ui_check_records.h"
#include "selfcheck/ui_check_report_file.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

bool all_of(std::initializer_list<bool> flags) {
  for (bool flag : flags) {
    if (!flag) return false;
  }
  return true;
}

bool first_process_flags(const host::UiCheckReport& r) {
  return all_of({r.reload_command, r.reload_matches, r.dom_evidence_matches, r.undo_command, r.undo_restored,
                 r.sidecar_owned, r.guard_installed_matches, r.ui_mounted, r.chat_command, r.chat_streamed,
                 r.chat_final_matches, r.stop_command, r.cancellation_drained, r.chat_recovered,
                 r.attachment_handled, r.attachment_persisted, r.attached_read, r.plan_persisted,
                 r.no_write_before_approval, r.approve_command, r.execution_completed, r.output_matches,
                 r.originals_intact, r.backups_intact, r.records_match}) &&
         r.read_tools >= 2 && r.mutation_tools == 1 && r.unexpected_tools == 0;
}

bool readback_flags(const host::UiCheckReport& r) {
  return all_of({r.reload_command, r.reload_matches, r.dom_evidence_matches, r.fresh_process_readback}) &&
         r.read_tools == 0 && r.mutation_tools == 0 && r.unexpected_tools == 0;
}

// A recorded path goes into the checkpoint as text: one that is not UTF-8 cannot.
std::optional<std::string> path_text(const std::optional<fs::path>& path) {
  if (!path) return std::string();
  if (!core::is_valid_utf8(path->native())) return std::nullopt;
  return path->native();
}

core::Status write_ui_checkpoint(const host::UiCheckState& state) {
  auto output = path_text(state.output_path);
  auto backup = path_text(state.backup_path);
  if (!output || !backup) return check_failure("checkpoint_write_failed");
  UiCheckpoint checkpoint{state.session_id.value_or(""),        state.recorded_account.value_or(0),
                          static_cast<std::uint32_t>(::getpid()), *output,
                          *backup,                                 state.report};
  return write_check_record(state.data_root / kUiCheckpointFile, checkpoint);
}

}  // namespace

bool ui_check_passed(const host::UiCheckState& state, bool driver_ok) {
  const auto& r = state.report;
  const bool common = driver_ok && r.sidecar_stopped && !state.business_action_attempted &&
                      all_of({r.release_build, r.private_webview, r.isolated_state, r.auth_restored});
  if (!common) return false;
  return state.fresh_readback ? readback_flags(r) : first_process_flags(r);
}

core::Task<void> finish_ui_check(host::AppHandle app, std::string code, bool driver_ok) {
  if (auto capture = capture_hand_over()) {
    co_await capture->finish(app, std::move(code), driver_ok);
    co_return;
  }
  if (!host::ui_check_state()) co_return;
  // Without the state's lock: the stop may take its whole limit.
  const bool sidecar_stopped = co_await stop_owned_agent_service();
  host::update_ui_check_state([&](host::UiCheckState& state) {
    state.report.sidecar_stopped = sidecar_stopped;
    bool passed = ui_check_passed(state, driver_ok);
    state.report.passed = passed;
    state.report.phase = passed ? "complete" : code;
    if (passed && !state.fresh_readback && !write_ui_checkpoint(state)) {
      state.report.passed = passed = false;
      state.report.phase = "checkpoint_write_failed";
    }
    // The finish ends the run whatever the report's write answers.
    (void)write_ui_check_report(state);
    app.shell->request_exit(passed ? 0 : 1);
  });
  co_return;
}

std::chrono::seconds ui_check_deadline(bool readback) {
  return readback ? std::chrono::seconds(80) : std::chrono::seconds(1100);
}

core::Task<void> watch_ui_deadline(host::AppHandle app) {
  const auto state = host::ui_check_state();
  co_await core::sleep_for(ui_check_deadline(!state || state->fresh_readback));
  co_await finish_ui_check(app, "ui_deadline", false);
}

}  // namespace quorvil::selfcheck
