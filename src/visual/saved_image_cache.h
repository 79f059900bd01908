// The session's few recently saved screenshots and the near-duplicate test of a candidate
// against them: same size, and few enough changed pixels in the centre and in the margin.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/json.h"
#include "visual/visual_session.h"

namespace quorvil::visual {

inline constexpr std::size_t kMaxCachedImages = 8;
inline constexpr std::uint64_t kMaxCachedImageBytes = 33'554'432;
// A channel differing by this much or more changes a pixel.
inline constexpr int kChangedPixelChannelDifference = 25;

struct DuplicateRegions {
  double center_percent = 0;
  double margin_percent = 0;
  double center_tolerance_percent = 0;
  double margin_tolerance_percent = 0;
};

struct DuplicateMatch {
  std::string image_file;
  DuplicateRegions regions;
};

// {"centerPercent", "marginPercent", "centerTolerancePercent", "marginTolerancePercent",
// "duplicate": true}, numbers that are not finite as null.
core::Json duplicate_regions_json(const DuplicateRegions& regions);

// Puts the image at the newest end (moving it there when it is cached already) and drops the
// oldest while more than 8 or more than 32 MiB are kept.
void cache_saved_image(VisualContextSession& session, std::string image_file, SharedBytes bytes);

// The newest cached screenshot, still named by a reference, that the candidate nearly
// repeats; none without options, for a candidate that does not decode, or when none matches.
// Writes "dedup_timing" with where the time went.
std::optional<DuplicateMatch> find_duplicate_saved_image(const VisualContextSession& session,
                                                         std::span<const std::uint8_t> candidate);

}  // namespace quorvil::visual
