#include "selfcheck/capture/capture_phase.h"

#include <algorithm>

#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_finish.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"

namespace quorvil::selfcheck {

core::Status record_capture_phase(const std::filesystem::path& root, std::string_view phase) {
  const bool fixed = std::all_of(phase.begin(), phase.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; });
  if (!fixed) return check_failure("fixed_phase_required");
  // The record's root is set once, at its install.
  const auto installed = sealed_case::ui_check_case();
  if (!installed) return check_failure("sealed_capture_required");
  if (!same_components(installed->root, root)) return check_failure("capture_root_mismatch");
  auto written = change_capture_report([&](sealed_case::UiCheckCase& record) { record.phase = std::string(phase); });
  if (!written) return check_failure("sealed_capture_required");
  return *written;
}

}  // namespace quorvil::selfcheck
