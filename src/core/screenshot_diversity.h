// Picking a few mutually different screenshots out of many by their 32 × 18 thumbnails: each
// pick the one least like those already picked, a little favouring distance in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/png_codec.h"

namespace quorvil::core {

inline constexpr std::uint32_t kThumbnailWidth = 32;
inline constexpr std::uint32_t kThumbnailHeight = 18;

struct ScreenshotThumbnail {
  std::string image_file;
  RgbImage pixels;  // 32 × 18
  std::uint64_t captured_at_ms = 0;
};

// None when the candidate differs from some chosen thumbnail by less than 0.035 of the full
// range; +infinity when nothing is chosen yet; else that least difference plus 0.02 × the
// least time distance in spans.
std::optional<double> screenshot_novelty_score(const ScreenshotThumbnail& candidate,
                                               std::span<const ScreenshotThumbnail* const> chosen,
                                               std::uint64_t span_ms);

// Up to `max_count` indices, ascending: the middle one first, then the highest score each
// round (the later one on a tie) until no candidate scores.
std::vector<std::size_t> choose_diverse_screenshots(std::span<const ScreenshotThumbnail> thumbnails,
                                                    std::size_t max_count);

}  // namespace quorvil::core
