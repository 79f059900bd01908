// How far one whole-display frame departs from the fixture scene, and the control record the
// overlay query carries beside it. Both serialize field by field in their declared order; the
// statistics are read back out of any object that holds their eighteen keys among others.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace quorvil::selfcheck {

struct FrameStatistics {
  bool dimensions_valid = false;
  bool bounds_valid = false;
  std::uint64_t pixels_scanned = 0;
  std::uint64_t non_opaque_pixels = 0;
  std::uint64_t inside_pixels = 0;
  std::uint64_t inside_changed_pixels = 0;
  std::uint64_t outside_scene_mismatches = 0;
  bool outside_bounds_present = false;
  std::uint64_t outside_min_x = 0;
  std::uint64_t outside_min_y = 0;
  std::uint64_t outside_max_x = 0;
  std::uint64_t outside_max_y = 0;
  std::uint64_t outside_foreground_mismatches = 0;
  std::uint64_t outside_background_mismatches = 0;
  std::uint64_t outside_top_edge_mismatches = 0;
  std::uint64_t outside_bottom_edge_mismatches = 0;
  std::uint64_t outside_left_edge_mismatches = 0;
  std::uint64_t outside_right_edge_mismatches = 0;

  bool operator==(const FrameStatistics&) const = default;
  static constexpr auto fields() {
    using R = FrameStatistics;
    return core::record<R>(
        "FrameStatistics", core::field("dimensionsValid", &R::dimensions_valid),
        core::field("boundsValid", &R::bounds_valid), core::field("pixelsScanned", &R::pixels_scanned),
        core::field("nonOpaquePixels", &R::non_opaque_pixels), core::field("insidePixels", &R::inside_pixels),
        core::field("insideChangedPixels", &R::inside_changed_pixels),
        core::field("outsideSceneMismatches", &R::outside_scene_mismatches),
        core::field("outsideBoundsPresent", &R::outside_bounds_present), core::field("outsideMinX", &R::outside_min_x),
        core::field("outsideMinY", &R::outside_min_y), core::field("outsideMaxX", &R::outside_max_x),
        core::field("outsideMaxY", &R::outside_max_y),
        core::field("outsideForegroundMismatches", &R::outside_foreground_mismatches),
        core::field("outsideBackgroundMismatches", &R::outside_background_mismatches),
        core::field("outsideTopEdgeMismatches", &R::outside_top_edge_mismatches),
        core::field("outsideBottomEdgeMismatches", &R::outside_bottom_edge_mismatches),
        core::field("outsideLeftEdgeMismatches", &R::outside_left_edge_mismatches),
        core::field("outsideRightEdgeMismatches", &R::outside_right_edge_mismatches));
  }
};

// Left at its initial values by the fixture capture; its keys travel in the overlay query.
struct ControlStatistics {
  bool control_dimensions_valid = false;
  std::uint64_t control_pixels_scanned = 0;
  std::uint64_t control_nonzero_alpha_pixels = 0;
  std::uint64_t control_opaque_pixels = 0;
  std::uint64_t control_non_black_white_pixels = 0;
  bool control_premultiplied_valid = false;
  bool control_alpha_bounds_present = false;
  std::uint64_t control_alpha_min_x = 0;
  std::uint64_t control_alpha_min_y = 0;
  std::uint64_t control_alpha_max_x = 0;
  std::uint64_t control_alpha_max_y = 0;

  bool operator==(const ControlStatistics&) const = default;
  static constexpr auto fields() {
    using R = ControlStatistics;
    return core::record<R>(
        "ControlStatistics", core::field("controlDimensionsValid", &R::control_dimensions_valid),
        core::field("controlPixelsScanned", &R::control_pixels_scanned),
        core::field("controlNonzeroAlphaPixels", &R::control_nonzero_alpha_pixels),
        core::field("controlOpaquePixels", &R::control_opaque_pixels),
        core::field("controlNonBlackWhitePixels", &R::control_non_black_white_pixels),
        core::field("controlPremultipliedValid", &R::control_premultiplied_valid),
        core::field("controlAlphaBoundsPresent", &R::control_alpha_bounds_present),
        core::field("controlAlphaMinX", &R::control_alpha_min_x),
        core::field("controlAlphaMinY", &R::control_alpha_min_y),
        core::field("controlAlphaMaxX", &R::control_alpha_max_x),
        core::field("controlAlphaMaxY", &R::control_alpha_max_y));
  }
};

// The eighteen statistics members of `object`, every other member ignored: each must be there,
// booleans as booleans, counts as integers from 0 to 2^64 - 1.
core::Result<FrameStatistics> read_frame_statistics(const core::Json& object);

// The members of `record` appended to `object` in the record's order.
void append_members(core::Json& object, const core::Json& record);

}  // namespace quorvil::selfcheck
