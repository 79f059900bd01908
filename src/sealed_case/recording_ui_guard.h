// The recording UI case's side of the sealed-case guard and recorder: the actions its run
// admits one at a time at their steps, and the report counters their outcomes add to. The
// record's `pending_lease` numbers the tickets; `lease` is the open sealed case and `notifier`
// its epoch.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/sealed_action.h"

namespace quorvil::sealed_case {

// The transcript ids of a meeting's screenshots as the application shows them; installed at
// start-up by the layer that owns the screenshots. Its error makes the resume's refusal.
using ResumeReferenceLoader = std::function<core::Result<std::set<std::string>>(std::string_view session_id)>;
void install_resume_reference_loader(ResumeReferenceLoader loader);

// True while the UI self-check runs a recording UI case (its default or system variant).
bool recording_ui_check_active();

// The case's storage is the check's own: the active account scope is the case's and its root is
// its own canonical form.
bool is_recording_ui_storage_isolated(const RecordingUiCaseState& state);

// The guard's answer in the recording UI case: a ticket, or "Sealed recording UI session
// missing", "Sealed recording UI session changed", "Sealed recording UI references unavailable"
// (a resume's, the record untouched), "Sealed recording UI is not ready" (no record) or "Sealed
// recording UI action is not ready" (the case failed with "recording_ui_action_rejected").
core::Result<SealedTicket> guard_recording_ui_action(SealedAction action, std::optional<std::string_view> session_id);

// Counts a successful outcome of the pending ticket; anything else fails the case with
// "recording_ui_action_failed". The pending action is cleared either way.
void record_recording_ui_action(const SealedTicket& ticket, std::optional<std::string_view> session_id, bool succeeded);

}  // namespace quorvil::sealed_case
