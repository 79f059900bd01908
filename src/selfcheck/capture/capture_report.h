// The capture family's report file in the check root, "capture-report.json" from the first
// process and "capture-readback.json" from the readback, rewritten by the readiness wait and
// the finish through the self-checks' one writer; and the case record a launch word makes.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "sealed_case/ui_check_case.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kCaptureReportFile = "capture-report.json";
inline constexpr std::string_view kCaptureReadbackFile = "capture-readback.json";

// A case name, or one followed by "-readback": its record for `root`, at phase "startup".
std::optional<sealed_case::UiCheckCase> parse_capture_case(std::string_view word, std::filesystem::path root);

// passed, phase, case, readback, the six flags and result (null while there is none), in this
// order, as pretty JSON.
core::Json capture_report_value(const sealed_case::UiCheckCase& record);

// Codes: "report_path_invalid", "report_write_failed".
core::Status write_capture_report(const sealed_case::UiCheckCase& record);

}  // namespace quorvil::selfcheck
