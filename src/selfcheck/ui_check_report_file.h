// The UI self-check's report file in its root, rewritten after every change of the check state:
// the chat check's "ui-report.json" from the first process and "ui-readback.json" from the
// readback, the native import check's "native-import-report.json" and
// "native-import-readback.json".
#pragma once

#include <string_view>

#include "core/error.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kUiReportFile = "ui-report.json";
inline constexpr std::string_view kUiReadbackFile = "ui-readback.json";
inline constexpr std::string_view kImportReportFile = "native-import-report.json";
inline constexpr std::string_view kImportReadbackFile = "native-import-readback.json";

// The native import check's report from a state that holds its record: the verdict, the
// start's and the probe's flags and the stopped sidecar from the chat report, the fixed turns
// sent as its model commands, a reload only when a meeting was loaded, the rest from the record.
sealed_case::ImportReport import_report_from_state(const sealed_case::UiCheckState& state);

// The caller holds the state's lock. Codes: "report_path_invalid", "report_write_failed". While
// a capture case runs, its family's report is written instead, and nothing of the chat check.
core::Status write_ui_check_report(const sealed_case::UiCheckState& state);

}  // namespace quorvil::selfcheck
