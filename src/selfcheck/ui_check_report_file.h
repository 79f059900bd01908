// The chat check's report file in its root: "ui-report.json" from the first process,
// "ui-readback.json" from the readback, rewritten after every change of the check state.
#pragma once

#include <string_view>

#include "core/error.h"
#include "host/ui_check_state.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kUiReportFile = "ui-report.json";
inline constexpr std::string_view kUiReadbackFile = "ui-readback.json";

// The caller holds the state's lock. Codes: "report_path_invalid", "report_write_failed". While
// a capture case runs, its family's report is written instead, and nothing of the chat check.
core::Status write_ui_check_report(const host::UiCheckState& state);

}  // namespace quorvil::selfcheck
