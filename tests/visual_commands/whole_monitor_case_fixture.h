// The whole-monitor case of a test, sealed for one meeting at a step: the capture case number
// set to the whole-monitor check, the process's record installed by the first call and renewed
// by every later one, and a copy of it to read. The fixture empties the records around each
// test (testing::EmptyCaseRecords).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "sealed_case/ui_check_case.h"
#include "sealed_case/whole_monitor_case.h"

namespace quorvil::visual_commands::fixtures {

inline void seal_whole_monitor_case(const std::filesystem::path& root, std::string_view meeting,
                                    std::uint64_t step) {
  sealed_case::UiCheckCase record;
  record.which = 6;
  (void)sealed_case::init_capture_check_state(record);
  (void)sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(root, 1, false, false));
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    state = sealed_case::new_whole_monitor_case(root, 1, false, false);
    state.mounted_ready = state.sealed_case_open = true;
    state.session_id = std::string(meeting);
    state.case_step = step;
  });
}

inline sealed_case::WholeMonitorCaseState whole_monitor_case_copy() {
  sealed_case::WholeMonitorCaseState seen;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) { seen = state; });
  return seen;
}

}  // namespace quorvil::visual_commands::fixtures
