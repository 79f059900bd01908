// The UI self-check's two reports, the chat stage's and the native import stage's, as the check
// state keeps them and its files carry them (keys in this order).
#pragma once

#include <cstdint>
#include <string>

#include "core/record.h"

namespace quorvil::sealed_case {

// The chat check's result, held by value in UiCheckState, so a copy of the state carries a full
// copy of the report. Every flag starts false and every counter at 0, so a step that never ran
// reads the same as one that did not succeed. The hooks for stop, undo, load and run set their
// flags here under the state's lock and keep separate counters in the state, because a flag alone
// cannot show that an event came twice.
struct UiCheckReport {
  bool passed = false;
  std::string phase;
  bool release_build = false;
  bool private_webview = false;
  bool isolated_state = false;
  bool auth_restored = false;
  bool sidecar_owned = false;
  bool guard_installed_matches = false;
  bool ui_mounted = false;
  bool chat_command = false;
  bool chat_streamed = false;
  bool chat_final_matches = false;
  // Set by note_stop_for_ui_check only when both the meeting and the cancel turn's run id match. A
  // second matching stop leaves it true and shows only in the state's abort_commands.
  bool stop_command = false;
  bool cancellation_drained = false;
  bool chat_recovered = false;
  bool attachment_handled = false;
  bool attachment_persisted = false;
  bool attached_read = false;
  bool plan_persisted = false;
  bool no_write_before_approval = false;
  bool approve_command = false;
  bool execution_completed = false;
  bool output_matches = false;
  bool originals_intact = false;
  bool backups_intact = false;
  bool records_match = false;
  // Set together with the state's undo_performed, for an undo of the check's meeting at stage 8.
  // Undos elsewhere raise only undo_commands.
  bool undo_command = false;
  bool undo_restored = false;
  // Set by a load of the check's meeting at whatever stage it comes, along with
  // fixture_meeting_loaded.
  bool reload_command = false;
  bool reload_matches = false;
  bool dom_evidence_matches = false;
  bool sidecar_stopped = false;
  bool fresh_process_readback = false;
  std::uint64_t read_tools = 0;
  std::uint64_t mutation_tools = 0;
  std::uint64_t unexpected_tools = 0;

  // UiCheckState's own defaulted comparison relies on this one, so a new member must be comparable
  // too. It covers the phase text and the counters as well as the flags.
  bool operator==(const UiCheckReport&) const = default;

  static constexpr auto fields() {
    using R = UiCheckReport;
    // Each line ties a key to a member by hand, and the compiler cannot notice a mix-up between
    // members of one type: "undoCommand" paired with &R::undo_restored would still compile. A
    // member added to the struct without a line here would take part in operator== but be missing
    // from the record. The keys are literals, so renaming a member does not change the file
    // format, while editing a key does.
    return core::record<R>(
        "Report",
        core::field("passed", &R::passed),
        core::field("phase", &R::phase),
        core::field("releaseBuild", &R::release_build),
        core::field("privateWebview", &R::private_webview),
        core::field("isolatedState", &R::isolated_state),
        core::field("authRestored", &R::auth_restored),
        core::field("sidecarOwned", &R::sidecar_owned),
        core::field("guardInstalledMatches", &R::guard_installed_matches),
        core::field("uiMounted", &R::ui_mounted),
        core::field("chatCommand", &R::chat_command),
        core::field("chatStreamed", &R::chat_streamed),
        core::field("chatFinalMatches", &R::chat_final_matches),
        core::field("stopCommand", &R::stop_command),
        core::field("cancellationDrained", &R::cancellation_drained),
        core::field("chatRecovered", &R::chat_recovered),
        core::field("attachmentHandled", &R::attachment_handled),
        core::field("attachmentPersisted", &R::attachment_persisted),
        core::field("attachedRead", &R::attached_read),
        core::field("planPersisted", &R::plan_persisted),
        core::field("noWriteBeforeApproval", &R::no_write_before_approval),
        core::field("approveCommand", &R::approve_command),
        core::field("executionCompleted", &R::execution_completed),
        core::field("outputMatches", &R::output_matches),
        core::field("originalsIntact", &R::originals_intact),
        core::field("backupsIntact", &R::backups_intact),
        core::field("recordsMatch", &R::records_match),
        core::field("undoCommand", &R::undo_command),
        core::field("undoRestored", &R::undo_restored),
        core::field("reloadCommand", &R::reload_command),
        core::field("reloadMatches", &R::reload_matches),
        core::field("domEvidenceMatches", &R::dom_evidence_matches),
        core::field("sidecarStopped", &R::sidecar_stopped),
        core::field("freshProcessReadback", &R::fresh_process_readback),
        core::field("readTools", &R::read_tools),
        core::field("mutationTools", &R::mutation_tools),
        core::field("unexpectedTools", &R::unexpected_tools))
        .deny_unknown_fields();
  }
};

// The native import check's result. Unlike the chat report it is no member of UiCheckState: the
// running check gathers its observations in NativeImportRecord, whose members of the same names
// supply most of this report. The others, such as passed, phase, auth_restored, reload_command and
// model_commands, have no counterpart in that record and must be filled from elsewhere. A new
// observation therefore needs a member in both structs and a key below.
struct ImportReport {
  bool passed = false;
  std::string phase;
  bool release_build = false;
  bool isolated_state = false;
  bool private_webview = false;
  bool auth_restored = false;
  bool ui_mounted = false;
  bool picker_selected = false;
  bool picker_cancelled = false;
  bool picker_multiselect = false;
  bool native_chat_drop = false;
  bool native_widget_drop = false;
  bool duplicates_ignored = false;
  bool pending_cards_match = false;
  bool send_command = false;
  bool sent_attachments_match = false;
  bool history_matches = false;
  bool parser_contained = false;
  bool parser_structure_matches = false;
  bool originals_intact = false;
  bool reload_command = false;
  bool reload_matches = false;
  bool fresh_process_readback = false;
  bool sidecar_stopped = false;
  std::uint64_t picker_calls = 0;
  std::uint64_t chat_drops = 0;
  std::uint64_t widget_drops = 0;
  std::uint64_t model_commands = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t parser_formats = 0;
  // Its counterpart in NativeImportRecord is raised by every stop, undo and to-do run reported
  // while the native import check is running, whichever meeting they belong to.
  std::uint64_t unexpected_events = 0;

  bool operator==(const ImportReport&) const = default;

  static constexpr auto fields() {
    using R = ImportReport;
    // The order of these lines is the order of the keys, so a new field's place matters as well as
    // its name. The members are declared above in the same order, which makes a forgotten line
    // easy to spot.
    return core::record<R>(
        "ImportReport",
        core::field("passed", &R::passed),
        core::field("phase", &R::phase),
        core::field("releaseBuild", &R::release_build),
        core::field("isolatedState", &R::isolated_state),
        core::field("privateWebview", &R::private_webview),
        core::field("authRestored", &R::auth_restored),
        core::field("uiMounted", &R::ui_mounted),
        core::field("pickerSelected", &R::picker_selected),
        core::field("pickerCancelled", &R::picker_cancelled),
        core::field("pickerMultiselect", &R::picker_multiselect),
        core::field("nativeChatDrop", &R::native_chat_drop),
        core::field("nativeWidgetDrop", &R::native_widget_drop),
        core::field("duplicatesIgnored", &R::duplicates_ignored),
        core::field("pendingCardsMatch", &R::pending_cards_match),
        core::field("sendCommand", &R::send_command),
        core::field("sentAttachmentsMatch", &R::sent_attachments_match),
        core::field("historyMatches", &R::history_matches),
        core::field("parserContained", &R::parser_contained),
        core::field("parserStructureMatches", &R::parser_structure_matches),
        core::field("originalsIntact", &R::originals_intact),
        core::field("reloadCommand", &R::reload_command),
        core::field("reloadMatches", &R::reload_matches),
        core::field("freshProcessReadback", &R::fresh_process_readback),
        core::field("sidecarStopped", &R::sidecar_stopped),
        core::field("pickerCalls", &R::picker_calls),
        core::field("chatDrops", &R::chat_drops),
        core::field("widgetDrops", &R::widget_drops),
        core::field("modelCommands", &R::model_commands),
        core::field("toolCalls", &R::tool_calls),
        core::field("parserFormats", &R::parser_formats),
        core::field("unexpectedEvents", &R::unexpected_events))
        .deny_unknown_fields();
  }
};

}  // namespace quorvil::sealed_case
