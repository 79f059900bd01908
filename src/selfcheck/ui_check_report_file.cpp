/*
 * Chooses which report a check state is written to and in what shape. A running capture case comes
 * first, then the native import check, then the chat check, and the first match ends the choice.
 * The chat report is written as the state holds it, while the import report is assembled anew on
 * each write from the chat report, the state's counters and the import record.
 */
#include "selfcheck/ui_check_report_file.h"

#include "selfcheck/capture_hand_over.h"
#include "selfcheck/check_file.h"

namespace quorvil::selfcheck {

// Dereferences native_import without a test, so the state must hold a record;
// write_ui_check_report calls it only inside that branch.
sealed_case::ImportReport import_report_from_state(const sealed_case::UiCheckState& state) {
  const sealed_case::UiCheckReport& chat = state.report;
  const sealed_case::NativeImportRecord& record = *state.native_import;
  sealed_case::ImportReport report;
  report.passed = chat.passed;
  report.phase = chat.phase;
  report.release_build = chat.release_build;
  report.isolated_state = chat.isolated_state;
  report.private_webview = chat.private_webview;
  report.auth_restored = chat.auth_restored;
  report.ui_mounted = chat.ui_mounted;
  report.sidecar_stopped = chat.sidecar_stopped;
  report.model_commands = state.fixed_turns_sent;
  // Both must hold: a reload command seen with meeting_loads still 0 is reported as false.
  report.reload_command = chat.reload_command && state.meeting_loads > 0;
  report.picker_selected = record.picker_selected;
  report.picker_cancelled = record.picker_cancelled;
  report.picker_multiselect = record.picker_multiselect;
  report.native_chat_drop = record.native_chat_drop;
  report.native_widget_drop = record.native_widget_drop;
  report.duplicates_ignored = record.duplicates_ignored;
  report.pending_cards_match = record.pending_cards_match;
  report.send_command = record.send_command;
  report.sent_attachments_match = record.sent_attachments_match;
  report.history_matches = record.history_matches;
  report.parser_contained = record.parser_contained;
  report.parser_structure_matches = record.parser_structure_matches;
  report.originals_intact = record.originals_intact;
  report.reload_matches = record.reload_matches;
  report.fresh_process_readback = record.fresh_process_readback;
  report.picker_calls = record.picker_calls;
  report.chat_drops = record.chat_drops;
  report.widget_drops = record.widget_drops;
  report.tool_calls = record.tool_calls;
  report.parser_formats = record.parser_formats;
  report.unexpected_events = record.unexpected_events;
  return report;
}

core::Status write_ui_check_report(const sealed_case::UiCheckState& state) {
  // Only the private_webview flag crosses over to the capture family; its own record supplies the
  // rest.
  if (auto capture = capture_hand_over()) return capture->write_report(state.report.private_webview);
  if (state.native_import) {
    // The readback has a file name of its own, so it leaves the first process's report in the root
    // untouched.
    const std::string_view file = state.fresh_readback ? kImportReadbackFile : kImportReportFile;
    return write_check_record(state.data_root / file, import_report_from_state(state));
  }
  const std::string_view file = state.fresh_readback ? kUiReadbackFile : kUiReportFile;
  return write_check_record(state.data_root / file, state.report);
}

}  // namespace quorvil::selfcheck
