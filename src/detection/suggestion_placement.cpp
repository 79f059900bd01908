/*
 * Places the suggestion window in the bottom right corner of the work area, in pixels, using the
 * scaled default size when the real one is not known.
 */
#include "detection/suggestion_placement.h"

#include <algorithm>
#include <cstdint>

namespace quorvil::detection {
namespace {

// Drops the fraction: 15 at scale 1.25 gives 18.
std::int64_t scaled(int logical, double scale) { return static_cast<std::int64_t>(logical * scale); }

// From 0 to 1920 with margin 10 and extent 300 gives 1610. Without enough room the window starts
// at `start`, never before it.
std::int32_t corner(std::int32_t start, std::int32_t end, std::int64_t margin, std::int64_t extent) {
  const std::int64_t room = static_cast<std::int64_t>(end) - start - (margin + extent);
  return static_cast<std::int32_t>(start + std::max<std::int64_t>(room, 0));
}

}  // namespace

shell::PixelPoint suggestion_window_position(const shell::PixelArea& work_area, double scale,
                                             std::optional<shell::PixelSize> outer_size) {
  const std::int64_t width = outer_size ? outer_size->width : scaled(kSuggestionWidth, scale);
  const std::int64_t height = outer_size ? outer_size->height : scaled(kSuggestionHeight, scale);
  const std::int64_t margin = scaled(kSuggestionMargin, scale);
  return {corner(work_area.left, work_area.right, margin, width),
          corner(work_area.top, work_area.bottom, margin, height)};
}

}  // namespace quorvil::detection
