#include "selfcheck/native_import/import_steps.h"

#include "selfcheck/check_code.h"

namespace quorvil::selfcheck::native_import {
namespace {

constexpr std::array<std::string_view, 9> kPhases = {
    "native_preparing",           "waiting_for_picker_select",      "waiting_for_picker_cancel",
    "waiting_for_native_chat_drop", "waiting_for_native_widget_drop", "waiting_for_picker_multiselect",
    "native_ready_to_send",       "native_waiting_for_reload",      "native_ready_to_finish"};

// The pending cards the page must show at a drop or picker step.
bool pending(const NativeImportSnapshot& observed, std::uint64_t count) {
  return observed.pending_count == count && observed.pending_matches;
}

// The sent request with its five files and the acknowledgement, the composer free again.
bool sent_shown(const NativeImportSnapshot& observed) {
  return observed.sent_count == 5 && observed.sent_matches && observed.assistant_ack && observed.composer_ready;
}

// Whether the step's own conditions hold; the effects of its acceptance are applied with it.
bool holds_and_applies(sealed_case::UiCheckState& state, NativeImportStep step, const NativeImportSnapshot& observed,
                       const ObservationProofs& proofs) {
  sealed_case::NativeImportRecord& record = *state.native_import;
  switch (step) {
    case NativeImportStep::Picker: return record.picker_selected && pending(observed, 1);
    case NativeImportStep::Cancelled: return record.picker_cancelled && pending(observed, 1);
    case NativeImportStep::ChatDrop: return record.native_chat_drop && pending(observed, 4);
    case NativeImportStep::WidgetDrop: return record.native_widget_drop && pending(observed, 5);
    case NativeImportStep::Multiselect:
      if (!record.picker_multiselect || !pending(observed, 5)) return false;
      record.duplicates_ignored = true;
      return true;
    case NativeImportStep::Sent:
      if (!proofs.chat_turn_ok || !sent_shown(observed) || record.tool_calls != 0 || !proofs.chat_history_ok)
        return false;
      record.history_matches = record.pending_cards_match = true;
      // The page's reload must come after the request: an earlier load of the meeting does not count.
      state.report.reload_command = false;
      return true;
    case NativeImportStep::Reloaded:
      if (!(state.report.reload_command && state.meeting_loads > 0) || !sent_shown(observed) ||
          !proofs.chat_history_ok || !proofs.inputs_unchanged)
        return false;
      record.history_matches = record.reload_matches = record.originals_intact = true;
      if (state.fresh_readback && proofs.recorded_process_id && *proofs.recorded_process_id != proofs.process_id)
        record.fresh_process_readback = true;
      return true;
    default: return false;
  }
}

}  // namespace

std::string_view native_phase_name(std::uint64_t step) { return kPhases[std::min<std::uint64_t>(step, 8)]; }

core::Result<bool> accept_observation(sealed_case::UiCheckState& state, NativeImportStep step,
                                      const NativeImportSnapshot& observed, const ObservationProofs& proofs) {
  sealed_case::NativeImportRecord& record = *state.native_import;
  if (observed.error_visible || record.unexpected_events != 0) return check_failure("native_import_observation_failed");
  const auto number = static_cast<std::uint64_t>(step);
  if (record.step != number || !holds_and_applies(state, step, observed, proofs)) return false;
  record.step = number + 1;
  state.report.phase = std::string(native_phase_name(record.step));
  return true;
}

}  // namespace quorvil::selfcheck::native_import
