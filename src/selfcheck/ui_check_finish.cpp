#include "selfcheck/ui_check_finish.h"

#include <unistd.h>

#include <utility>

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

bool first_process_flags(const sealed_case::UiCheckReport& r) {
  return all_of({r.reload_command, r.reload_matches, r.dom_evidence_matches, r.undo_command, r.undo_restored,
                 r.sidecar_owned, r.guard_installed_matches, r.ui_mounted, r.chat_command, r.chat_streamed,
                 r.chat_final_matches, r.stop_command, r.cancellation_drained, r.chat_recovered,
                 r.attachment_handled, r.attachment_persisted, r.attached_read, r.plan_persisted,
                 r.no_write_before_approval, r.approve_command, r.execution_completed, r.output_matches,
                 r.originals_intact, r.backups_intact, r.records_match}) &&
         r.read_tools >= 2 && r.mutation_tools == 1 && r.unexpected_tools == 0;
}

bool readback_flags(const sealed_case::UiCheckReport& r) {
  return all_of({r.reload_command, r.reload_matches, r.dom_evidence_matches, r.fresh_process_readback}) &&
         r.read_tools == 0 && r.mutation_tools == 0 && r.unexpected_tools == 0;
}

// The native import check's, from its report as the state makes it; the same in both processes.
bool import_flags(const sealed_case::ImportReport& r) {
  return all_of({r.ui_mounted, r.history_matches, r.originals_intact, r.reload_command, r.reload_matches}) &&
         r.tool_calls == 0 && r.unexpected_events == 0;
}

bool import_first_process_flags(const sealed_case::UiCheckState& state, const sealed_case::ImportReport& r) {
  return all_of({r.picker_selected, r.picker_cancelled, r.picker_multiselect, r.native_chat_drop,
                 r.native_widget_drop, r.duplicates_ignored, r.pending_cards_match, r.send_command,
                 r.sent_attachments_match, r.parser_contained, r.parser_structure_matches,
                 state.native_import->agent_history_verified}) &&
         state.native_import->step == 8 && r.picker_calls == 3 && r.chat_drops == 1 && r.widget_drops == 1 &&
         r.parser_formats == 5 && r.model_commands == 1;
}

bool import_readback_flags(const sealed_case::UiCheckState& state, const sealed_case::ImportReport& r) {
  return r.fresh_process_readback && r.picker_calls == 0 && r.chat_drops == 0 && r.widget_drops == 0 &&
         r.model_commands == 0 && state.todo_runs == 0 && state.abort_commands == 0;
}

// A recorded path goes into the checkpoint as text: one that is not UTF-8 cannot.
std::optional<std::string> path_text(const std::optional<fs::path>& path) {
  if (!path) return std::string();
  if (!core::is_valid_utf8(path->native())) return std::nullopt;
  return path->native();
}

core::Status write_ui_checkpoint(const sealed_case::UiCheckState& state) {
  auto output = path_text(state.output_path);
  auto backup = path_text(state.backup_path);
  if (!output || !backup) return check_failure("checkpoint_write_failed");
  UiCheckpoint checkpoint{state.session_id.value_or(""),        state.recorded_account.value_or(0),
                          static_cast<std::uint32_t>(::getpid()), *output,
                          *backup,                                 state.report};
  return write_check_record(state.data_root / kUiCheckpointFile, checkpoint);
}

core::Status write_import_checkpoint(const sealed_case::UiCheckState& state) {
  if (!state.session_id || !state.recorded_account) return check_failure("native_checkpoint_write_failed");
  ImportCheckpoint checkpoint{*state.session_id, *state.recorded_account, static_cast<std::uint32_t>(::getpid()),
                              import_report_from_state(state)};
  return write_check_record(state.data_root / kImportCheckpointFile, checkpoint);
}

// The checkpoint a passing first process leaves, with the phase a failed write gives the run.
struct CheckpointWrite {
  core::Status written;
  std::string_view failed_phase;
};

CheckpointWrite write_checkpoint(const sealed_case::UiCheckState& state) {
  if (state.native_import) return {write_import_checkpoint(state), "native_checkpoint_write_failed"};
  return {write_ui_checkpoint(state), "checkpoint_write_failed"};
}

}  // namespace

bool ui_check_passed(const sealed_case::UiCheckState& state, bool driver_ok) {
  const auto& r = state.report;
  const bool common = driver_ok && r.sidecar_stopped && !state.business_action_attempted &&
                      all_of({r.release_build, r.private_webview, r.isolated_state, r.auth_restored});
  if (!common) return false;
  if (state.native_import) {
    const sealed_case::ImportReport import = import_report_from_state(state);
    return import_flags(import) &&
           (state.fresh_readback ? import_readback_flags(state, import) : import_first_process_flags(state, import));
  }
  return state.fresh_readback ? readback_flags(r) : first_process_flags(r);
}

core::Task<core::Status> finish_ui_check(host::AppHandle app, std::string code, bool driver_ok) {
  if (auto capture = capture_hand_over()) {
    co_await capture->finish(app, std::move(code), driver_ok);
    co_return core::ok();
  }
  // Claimed before the stop below, so that a finish arriving meanwhile is refused too.
  bool first = false;
  const bool installed = sealed_case::update_ui_check_state(
      [&](sealed_case::UiCheckState& state) { first = !std::exchange(state.finish_started, true); });
  if (!installed) co_return core::ok();
  if (!first) co_return check_failure("ui_check_finish_already_started");
  // Without the state's lock: the stop may take its whole limit.
  const bool sidecar_stopped = co_await stop_owned_agent_service();
  sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    state.report.sidecar_stopped = sidecar_stopped;
    bool passed = ui_check_passed(state, driver_ok);
    state.report.passed = passed;
    state.report.phase = passed ? "complete" : code;
    if (passed && !state.fresh_readback) {
      if (auto checkpoint = write_checkpoint(state); !checkpoint.written) {
        state.report.passed = passed = false;
        state.report.phase = std::string(checkpoint.failed_phase);
      }
    }
    // The finish ends the run whatever the report's write answers.
    (void)write_ui_check_report(state);
    app.shell->request_exit(passed ? 0 : 1);
  });
  co_return core::ok();
}

}  // namespace quorvil::selfcheck
