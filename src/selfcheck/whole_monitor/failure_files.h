// What a failed whole-monitor fixture capture leaves behind besides its overlay query files:
// the raster diagnostic with the ordinary screenshot's frame statistics, the first-failure file
// of a pixel mismatch, and one record per reference rejection (at most 128 in a case, each with
// its index in its name); and the fixed failure codes it records in the case. Every file is
// created exclusively, flushed and never rewritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "selfcheck/whole_monitor/frame_statistics.h"
#include "selfcheck/whole_monitor/overlay_query.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kRasterDiagnosticFile = "whole-monitor-raster-diagnostic.json";
inline constexpr std::uint64_t kMostRejections = 128;

// Best effort: an existing file, a link in its place, a failed write or a text longer than
// 4096 bytes leaves the caller's own failure as the only outcome.
void write_raster_diagnostic(const std::filesystem::path& fixture_dir, const FrameStatistics& stats);
// The first-failure file of stage "ordinary_equality" from a statistics object; best effort.
void write_ordinary_first_failure(const std::filesystem::path& fixture_dir, const FailureContext& context,
                                  const core::Json& statistics);

// The case's next rejection index; none at 128 or while no case record is installed.
std::optional<std::uint64_t> take_rejection_index();

// "whole-monitor-reference-rejection-NNN.json". Codes: "whole_monitor_reference_rejection_bound"
// (an attempt other than 1 or 2, an index above 127), "..._invalid" (a record over 512 bytes),
// "..._unavailable" (the file exists or cannot be written whole).
core::Status write_reference_rejection(const std::filesystem::path& fixture_dir, std::uint64_t rejection_index,
                                       std::uint64_t attempt);
std::string reference_rejection_name(std::uint64_t rejection_index);

// Each records its code as the case's failure by the case's rule; nothing while no record is
// installed. The last two answer the code also then.
void record_whitelist_frame_mismatch();
void record_native_whitelist_unstable();
std::string record_reference_rejection_bound();
std::string record_case_failure_code(std::string_view code);

}  // namespace quorvil::selfcheck
