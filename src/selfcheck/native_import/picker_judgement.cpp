#include "selfcheck/native_import/picker_judgement.h"

#include <array>
#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/file_pickers.h"
#include "host/native_import_selection.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/ui_check_report_file.h"

namespace quorvil::selfcheck::native_import {
namespace {

constexpr std::array<std::size_t, 1> kWordDocument = {0};
constexpr std::array<std::size_t, 5> kMultiselectInputs = {0, 1, 2, 3, 4};

// The flag the judged call earns when it chose what its step expects; none when it did not.
bool* earned_flag(const sealed_case::UiCheckState& state, sealed_case::NativeImportRecord& record, std::uint64_t call,
                  std::span<const std::string> chosen) {
  const auto& root = state.data_root;
  if (record.step == 1 && call == 1 && host::is_native_import_fixture_selection(root, chosen, kWordDocument))
    return &record.picker_selected;
  if (record.step == 2 && call == 2 && chosen.empty()) return &record.picker_cancelled;
  if (record.step == 5 && call == 3 && host::is_native_import_fixture_selection(root, chosen, kMultiselectInputs))
    return &record.picker_multiselect;
  return nullptr;
}

}  // namespace

std::optional<std::uint64_t> admit_picker_call(std::string_view window_label) {
  std::optional<std::uint64_t> admitted;
  (void)sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    if (!state.native_import) return;
    sealed_case::NativeImportRecord& record = *state.native_import;
    const bool expected_step = record.step == 1 || record.step == 2 || record.step == 5;
    if (window_label == "chatbot" && !state.fresh_readback && expected_step && !record.picker_open) {
      record.picker_open = true;
      record.picker_call = ++record.picker_calls;
      admitted = record.picker_call;
    } else {
      ++record.unexpected_events;
    }
    // A failed write is not looked at: the chooser is shown regardless, and the next change
    // writes the whole report again.
    (void)write_ui_check_report(state);
  });
  return admitted;
}

void judge_picker_call(std::uint64_t call, std::span<const std::string> chosen) {
  (void)sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    if (!state.native_import) return;
    sealed_case::NativeImportRecord& record = *state.native_import;
    bool* flag = record.picker_open && record.picker_call == call ? earned_flag(state, record, call, chosen) : nullptr;
    if (flag) {
      *flag = true;
    } else {
      ++record.unexpected_events;
    }
    record.picker_open = false;
    (void)write_ui_check_report(state);
  });
}

}  // namespace quorvil::selfcheck::native_import
