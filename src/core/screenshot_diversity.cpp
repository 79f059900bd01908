/*
 * Greedily picks screenshots that differ from one another. choose_diverse_screenshots starts from
 * the middle thumbnail, then in each round scores those not yet taken against all picks so far.
 * The score from screenshot_novelty_score joins the smallest mean channel difference with a small
 * bonus for distance in time. The time span comes from the first and last entries, so the input is
 * expected in time order.
 */
#include "core/screenshot_diversity.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <limits>

namespace quorvil::core {
namespace {

constexpr double kNearDuplicate = 0.035;
// A distance of one whole span adds 0.02, as much as a mean difference of about 5 levels out of
// 255, so time only tips close calls.
constexpr double kTimeWeight = 0.02;

// A difference of 9 levels in every channel gives 9 / 255 = 0.0353 and passes kNearDuplicate; 8
// levels give 0.0314 and do not. An empty candidate yields 0 / 0, which is NaN.
double thumbnail_difference(const RgbImage& candidate, const RgbImage& other) {
  const std::size_t common = std::min(candidate.pixels.size(), other.pixels.size());
  double sum = 0;
  for (std::size_t k = 0; k < common; ++k)
    sum += std::abs(static_cast<int>(candidate.pixels[k]) - static_cast<int>(other.pixels[k]));
  return sum / (static_cast<double>(candidate.pixels.size()) * 255.0);
}

// The values are unsigned, so the smaller is taken from the larger to avoid wrapping.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::optional<double> screenshot_novelty_score(const ScreenshotThumbnail& candidate,
                                               std::span<const ScreenshotThumbnail* const> chosen,
                                               std::uint64_t span_ms) {
  if (chosen.empty()) return std::numeric_limits<double>::infinity();
  double least = std::numeric_limits<double>::infinity();
  double nearest = std::numeric_limits<double>::infinity();
  for (const ScreenshotThumbnail* other : chosen) {
    const double difference = thumbnail_difference(candidate.pixels, other->pixels);
    // With NaN left out, least stays infinite and the candidate is not rejected.
    if (!std::isnan(difference)) least = std::min(least, difference);
    nearest = std::min(nearest, static_cast<double>(distance(candidate.captured_at_ms, other->captured_at_ms)) /
                                    static_cast<double>(std::max<std::uint64_t>(span_ms, 1)));
  }
  if (least < kNearDuplicate) return std::nullopt;
  return least + kTimeWeight * nearest;
}

std::vector<std::size_t> choose_diverse_screenshots(std::span<const ScreenshotThumbnail> thumbnails,
                                                    std::size_t max_count) {
  std::vector<std::size_t> picked;
  if (thumbnails.empty()) return picked;
  const std::size_t n = thumbnails.size();
  picked.push_back(n / 2);
  const std::uint64_t first = thumbnails.front().captured_at_ms;
  const std::uint64_t last = thumbnails.back().captured_at_ms;
  const std::uint64_t span_ms = std::max<std::uint64_t>(last > first ? last - first : 0, 1);
  std::vector<const ScreenshotThumbnail*> chosen{&thumbnails[n / 2]};
  std::vector<bool> taken(n, false);
  taken[n / 2] = true;
  while (picked.size() < max_count) {
    std::optional<std::size_t> best;
    double best_score = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (taken[i]) continue;
      const auto score = screenshot_novelty_score(thumbnails[i], chosen, span_ms);
      // A near duplicate stays one in later rounds, because chosen only grows.
      if (!score) continue;
      // Total order of floating values: the later candidate wins a tie.
      if (!best || std::strong_order(*score, best_score) >= 0) {
        best = i;
        best_score = *score;
      }
    }
    if (!best) break;
    picked.push_back(*best);
    chosen.push_back(&thumbnails[*best]);
    taken[*best] = true;
  }
  // Picks were made in order of score; sorting brings them back to input order.
  std::sort(picked.begin(), picked.end());
  return picked;
}

}  // namespace quorvil::core
