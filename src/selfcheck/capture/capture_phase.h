// Publishes the phase a capture case has reached in its report file, for the outside runner;
// refused unless this process runs a capture case of the same root.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

// Codes: "fixed_phase_required" (a byte other than 0-9, a-z and "_"), "sealed_capture_required"
// (no capture case), "capture_root_mismatch" (another root; the phase is kept), and the report
// writer's "report_path_invalid" and "report_write_failed" (the phase is replaced already).
core::Status record_capture_phase(const std::filesystem::path& root, std::string_view phase);

}  // namespace quorvil::selfcheck
