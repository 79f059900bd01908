// The proof that a screenshot saved during the whole-monitor case is one of the full-display
// rasters the capture path approved: its PNG decoded within fixed bounds, its pixels put in one
// form (blue, green, red, alpha, 8 bits each, rows without gaps) and their digest looked up in
// the case's ledger. Nothing is written.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr std::size_t kSavedRasterFileLimit = 4'194'304;
inline constexpr std::uint64_t kSavedRasterPixelLimit = 16'777'216;
inline constexpr std::size_t kSavedRasterMemoryLimit = 67'108'864;

// The lowercase SHA-256 of the PNG bytes themselves. Codes: "whole_monitor_ledger_invalid" (checked
// first), "whole_monitor_png_bound", "whole_monitor_png_invalid", "whole_monitor_png_format"
// (neither RGB nor RGBA once palettes, low depths and transparency are expanded),
// "whole_monitor_saved_raster_invalid" (another size, a pixel not fully opaque, a digest not in
// the ledger).
core::Result<std::string> verify_saved_raster(std::span<const std::uint8_t> png, std::uint32_t width,
                                              std::uint32_t height, const std::set<std::string>& ledger);

}  // namespace quorvil::selfcheck
