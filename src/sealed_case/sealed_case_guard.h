// The guard the recording, screenshot and meeting-load commands ask before they act, and the
// recorder they tell the outcome after, while a sealed self-check case runs. Outside a UI
// self-check the guard answers at once that no case is active and the recorder does nothing.
// Each case's check-then-admit and its recording run under one holding of its record's lock.
#pragma once

#include <optional>
#include <string_view>

#include "core/error.h"
#include "sealed_case/sealed_action.h"
#include "sealed_case/whole_monitor_case.h"

namespace quorvil::sealed_case {

// `session_id` is the meeting the command acts on (none for a start). Answers a ticket; none
// when no sealed case is active (the command goes on unguarded and records nothing); or the
// refusal, whose message the command returns as its error: the session-workflows and
// settings-recovery stages' refusals and the settings case's lock and fixture errors unchanged,
// "settings_history_load_rejected", "Sealed monitor case not ready", "Sealed monitor action
// rejected", or the recording UI case's refusals (recording_ui_guard.h). A refused whole-monitor
// action fails the case with "whole_monitor_action_rejected" (an earlier failure stays).
core::Result<std::optional<SealedTicket>> guard_sealed_case_action(SealedAction action,
                                                                   std::optional<std::string_view> session_id);

// `session_id` is the meeting the command ended with (for a start, the new one). A success
// needs `succeeded`, the ticket the case is waiting for, a meeting and an isolated storage; it
// counts in the report (a start also makes the meeting the case's). Anything else fails the case
// with "whole_monitor_action_failed" (an earlier failure stays). The pending ticket is cleared
// either way. Nothing happens without a ticket or an installed record.
void record_sealed_case_action(const std::optional<SealedTicket>& ticket, std::optional<std::string_view> session_id,
                               bool succeeded);

// The whole-monitor case's storage is the check's own: the active account scope is the case's,
// its root carries the UI self-check marker and is its own canonical form, and the configured
// sessions root is the root's "sessions" folder. Takes the account scope's and the storage
// settings' short locks.
bool is_isolated_ui_check_storage(const WholeMonitorCaseState& state);

}  // namespace quorvil::sealed_case
