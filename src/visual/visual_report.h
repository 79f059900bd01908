// Reading a screenshot test's report files from a meeting's visual-context folder, and the
// reference list's small edits the screenshot removal makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "visual/visual_references.h"

namespace quorvil::visual {

inline constexpr std::uint64_t kMaxVisualReportBytes = 4'194'304;

// The report `file_name` lying directly in `folder` (a link out of it is refused), of at most
// 4 MiB; none when it is not there.
core::Result<std::optional<core::Json>> read_visual_report(const std::filesystem::path& folder,
                                                           std::string_view file_name);

// The report's non-negative integer "screenshots"; 0 for no report.
core::Result<std::uint64_t> report_screenshot_count(const std::optional<core::Json>& report);

bool references_use_image(const std::vector<VisualReference>& references, std::string_view image_file);
// Removes the references of the image taken by hand under `manual_id`; the rest keep order.
void remove_manual_reference(std::vector<VisualReference>& references, std::string_view image_file,
                             std::string_view manual_id);
void remove_image_references(std::vector<VisualReference>& references, std::string_view image_file);

}  // namespace quorvil::visual
