/*
 * Keeps recently saved images in the session, still encoded, and tests a new candidate for being
 * nearly the same picture as one of them. The candidate is decoded once, then compared with cached
 * images from newest to oldest until one matches, each being decoded again for its comparison. A
 * match needs equal dimensions and changed-pixel shares within separate tolerances for a centre
 * rectangle and the margin around it. Timings and counts gather in a tally that is logged when
 * full diagnostics are on.
 */
#include "visual/saved_image_cache.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/png_codec.h"

namespace quorvil::visual {
namespace {

using Clock = std::chrono::steady_clock;

// Counted in microseconds and then divided, so fractions are kept: 1500 microseconds give 1.5.
double elapsed_ms(Clock::time_point since) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count()) /
         1000.0;
}

// JSON has no form for NaN or infinity.
core::Json finite_or_null(double value) { return std::isfinite(value) ? core::Json(value) : core::Json(nullptr); }

// Totals of one search over the candidate and the cached images. `decode_ms` includes decodes that
// failed, and `comparisons` includes pictures rejected for their size before any pixel was looked
// at.
struct DedupTally {
  double decode_ms = 0;
  double compare_ms = 0;
  std::uint64_t comparisons = 0;
  std::uint64_t decode_failures = 0;
};

// The side of the centre rectangle: a percentage of `side`, halves away from zero, 1 … side.
std::uint64_t centre_side(double percent, std::uint32_t side) {
  // 50 percent of 1081 is 540.5 and rounds to 541.
  const double wanted = std::round(percent * side / 100.0);
  // Written as a negation so that NaN gives 1 as well. Both bounds are tested before the cast,
  // which is undefined for a double outside the integer's range.
  if (!(wanted >= 1)) return 1;
  return wanted > side ? side : static_cast<std::uint64_t>(wanted);
}

// One channel is enough: 100 against 125 differs by 25 and counts, 100 against 124 does not. The
// bytes are promoted to int, so the subtraction cannot wrap.
bool pixel_changed(const std::uint8_t* a, const std::uint8_t* b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) >= kChangedPixelChannelDifference) return true;
  }
  return false;
}

// The region test of two decoded pictures of one size.
std::optional<DuplicateRegions> region_match(const core::RgbImage& cached, const core::RgbImage& candidate,
                                             const commands::DecisionOptions& options) {
  const std::uint64_t width = candidate.width;
  const std::uint64_t cw = centre_side(options.dedup_center_width_percent, candidate.width);
  const std::uint64_t ch = centre_side(options.dedup_center_height_percent, candidate.height);
  // At 80 percent of both sides, a 1000 by 500 picture has an 800 by 400 centre starting at (100,
  // 50). When the remainder is odd, the extra column or row falls on the right or bottom.
  const std::uint64_t x0 = (width - cw) / 2;
  const std::uint64_t y0 = (candidate.height - ch) / 2;
  std::uint64_t centre = 0, centre_changed = 0, margin = 0, margin_changed = 0;
  // Three bytes per pixel. Taking the shorter buffer keeps the loop inside both.
  const std::size_t count = std::min(cached.pixels.size(), candidate.pixels.size()) / 3;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t x = i % width;
    const std::uint64_t y = i / width;
    const bool changed = pixel_changed(cached.pixels.data() + i * 3, candidate.pixels.data() + i * 3);
    if (x >= x0 && x < x0 + cw && y >= y0 && y < y0 + ch) {
      ++centre;
      centre_changed += changed;
    } else {
      ++margin;
      margin_changed += changed;
    }
  }
  // A region without pixels counts as unchanged; a centre of 100 percent by 100 percent leaves no
  // margin at all.
  DuplicateRegions regions{
      .center_percent = centre == 0 ? 0.0 : static_cast<double>(centre_changed) * 100.0 / static_cast<double>(centre),
      .margin_percent = margin == 0 ? 0.0 : static_cast<double>(margin_changed) * 100.0 / static_cast<double>(margin),
      .center_tolerance_percent = options.dedup_center_tolerance_percent,
      .margin_tolerance_percent = options.dedup_margin_tolerance_percent};
  // Both regions must pass, and a share equal to its tolerance still does. The measured values go
  // back with the limits they were held to.
  if (regions.center_percent <= regions.center_tolerance_percent &&
      regions.margin_percent <= regions.margin_tolerance_percent) {
    return regions;
  }
  return std::nullopt;
}

bool referenced(const VisualContextSession& session, const std::string& image_file) {
  for (const auto& reference : session.references) {
    if (reference.image_file == image_file) return true;
  }
  return false;
}

std::optional<DuplicateRegions> match_cached_duplicate(const VisualContextSession& session, const CachedImage& cached,
                                                       const core::RgbImage& candidate, DedupTally& tally) {
  // An image that no reference names any longer cannot be a match. Testing this first also saves
  // its decode.
  if (!referenced(session, cached.image_file)) return std::nullopt;
  const auto started = Clock::now();
  auto decoded = core::decode_png_rgb(*cached.bytes, kMaxAcceptedFrameBytes);
  tally.decode_ms += elapsed_ms(started);
  if (!decoded) {
    ++tally.decode_failures;
    return std::nullopt;
  }
  ++tally.comparisons;
  if (decoded->width != candidate.width || decoded->height != candidate.height || decoded->pixels.empty()) {
    return std::nullopt;
  }
  const auto comparing = Clock::now();
  // `session.options` is dereferenced unchecked; find_duplicate_saved_image returns early when it
  // is not set.
  auto match = region_match(*decoded, candidate, *session.options);
  tally.compare_ms += elapsed_ms(comparing);
  return match;
}

}  // namespace

core::Json duplicate_regions_json(const DuplicateRegions& regions) {
  return {{"centerPercent", finite_or_null(regions.center_percent)},
          {"marginPercent", finite_or_null(regions.margin_percent)},
          {"centerTolerancePercent", finite_or_null(regions.center_tolerance_percent)},
          {"marginTolerancePercent", finite_or_null(regions.margin_tolerance_percent)},
          {"duplicate", true}};
}

void cache_saved_image(VisualContextSession& session, std::string image_file, SharedBytes bytes) {
  auto& cache = session.cached_images;
  // Removing the old entry first keeps each name in the cache once and its bytes counted once.
  std::erase_if(cache, [&](const CachedImage& entry) { return entry.image_file == image_file; });
  cache.push_back(CachedImage{.image_file = std::move(image_file), .bytes = std::move(bytes)});
  std::uint64_t total = 0;
  for (const auto& entry : cache) total += entry.bytes->size();
  // The new image is not exempt: one that exceeds the byte limit by itself pushes out all the
  // others and then goes too, leaving the cache empty.
  while (!cache.empty() && (cache.size() > kMaxCachedImages || total > kMaxCachedImageBytes)) {
    total -= cache.front().bytes->size();
    cache.pop_front();
  }
}

std::optional<DuplicateMatch> find_duplicate_saved_image(const VisualContextSession& session,
                                                         std::span<const std::uint8_t> candidate) {
  if (!session.options) return std::nullopt;
  const auto started = Clock::now();
  DedupTally tally;
  auto decoded = core::decode_png_rgb(candidate, kMaxAcceptedFrameBytes);
  tally.decode_ms += elapsed_ms(started);
  std::optional<DuplicateMatch> match;
  if (!decoded) {
    ++tally.decode_failures;
  } else {
    // Stops at the first match, so the newest match wins over an older one that may be closer.
    for (auto cached = session.cached_images.rbegin(); cached != session.cached_images.rend() && !match; ++cached) {
      if (auto regions = match_cached_duplicate(session, *cached, *decoded, tally)) {
        match = DuplicateMatch{.image_file = cached->image_file, .regions = *regions};
      }
    }
  }
  // Also logged when the candidate did not decode; the dimensions are then null and the decode
  // failures 1.
  if (session.full_diagnostics && !session.halted) {
    log_visual_session_event(
        session, "dedup_timing",
        {{"elapsedMs", elapsed_ms(started)},
         {"decodeMs", tally.decode_ms},
         {"pixelCompareMs", tally.compare_ms},
         {"comparisons", tally.comparisons},
         {"cachedImages", session.cached_images.size()},
         {"candidateBytes", candidate.size()},
         {"dimensions", decoded ? core::Json::array({decoded->width, decoded->height}) : core::Json(nullptr)},
         {"decodeFailures", tally.decode_failures},
         {"duplicate", match.has_value()},
         {"nested", true}});
  }
  return match;
}

}  // namespace quorvil::visual
