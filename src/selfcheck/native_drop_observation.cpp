/*
 * Sorts each drop reported while the native import check is active into the chat count, the widget
 * count or the unexpected count, and rewrites the report inside the same state update.
 */
#include "selfcheck/native_drop_observation.h"

#include <array>
#include <cstddef>

#include "host/native_import_selection.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/ui_check_report_file.h"

namespace quorvil::selfcheck {
namespace {

// Positions in the check's list of five inputs; index 0 is in neither set.
constexpr std::array<std::size_t, 3> kChatDropInputs = {1, 2, 3};
constexpr std::array<std::size_t, 1> kWidgetDropInputs = {4};

}  // namespace

void observe_native_drop(std::string_view label, std::span<const std::string> paths) {
  (void)sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    if (!state.native_import) return;
    sealed_case::NativeImportRecord& record = *state.native_import;
    const std::string& phase = state.report.phase;
    // Open stage, window label, phase and files must all agree: the chat files dropped during the
    // widget phase count as unexpected.
    if (!record.stage_closed && label == "chatbot" && phase == kChatDropPhase &&
        host::is_native_import_fixture_selection(state.data_root, paths, kChatDropInputs)) {
      ++record.chat_drops;
      record.native_chat_drop = true;
    } else if (!record.stage_closed && label == "main" && phase == kWidgetDropPhase &&
               host::is_native_import_fixture_selection(state.data_root, paths, kWidgetDropInputs)) {
      ++record.widget_drops;
      record.native_widget_drop = true;
    } else {
      ++record.unexpected_events;
    }
    // A failed write is not looked at: the next change writes the whole report again.
    (void)write_ui_check_report(state);
  });
}

}  // namespace quorvil::selfcheck
