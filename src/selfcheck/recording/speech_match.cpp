/*
 * Recognises speech by the shape of its loudness instead of by its samples. The reference becomes
 * one level per 100 ms, the capture one level per 100 ms window starting every 10 ms, and the
 * reference is slid along the capture in those 10 ms steps. At each offset the four quarters are
 * scored separately. Keywords are a separate, plain substring search, and no function keeps state
 * between calls.
 */
#include "selfcheck/recording/speech_match.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/unicode_case.h"

namespace quorvil::selfcheck::recording {
namespace {

constexpr std::size_t kFrameBytes = 3200;  // 100 ms
constexpr std::size_t kBlockBytes = 320;   // 10 ms
constexpr std::size_t kBlocksPerFrame = 10;
constexpr double kFullScale = 32768.0;

// The bytes are joined as unsigned values and only then read as signed, so a low byte of 0x80 or
// more cannot disturb the high one. Results run from -1 to just under 1.
double sample_level(std::string_view pcm, std::size_t sample) {
  const auto low = static_cast<std::uint8_t>(pcm[2 * sample]);
  const auto high = static_cast<std::uint8_t>(pcm[2 * sample + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8))) / kFullScale;
}

double squared_sum(std::string_view pcm) {
  double sum = 0;
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const double level = sample_level(pcm, i);
    sum += level * level;
  }
  return sum;
}

// std::round rounds halves away from zero.
double microunits(double mean_square) { return std::round(std::sqrt(mean_square) * 1e6); }

std::vector<double> frame_envelope(std::string_view pcm) {
  // The division drops an incomplete last frame, so every frame has the full 1600 samples the mean
  // divides by.
  std::vector<double> frames(pcm.size() / kFrameBytes);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    frames[k] = microunits(squared_sum(pcm.substr(k * kFrameBytes, kFrameBytes)) / 1600.0);
  }
  return frames;
}

// One value for every window of ten consecutive 10-millisecond blocks.
std::vector<double> window_envelope(std::string_view pcm) {
  const std::size_t blocks = pcm.size() / kBlockBytes;
  std::vector<double> sums(blocks);
  for (std::size_t j = 0; j < blocks; ++j) sums[j] = squared_sum(pcm.substr(j * kBlockBytes, kBlockBytes));
  std::vector<double> windows;
  // Must come before the resize: with fewer than ten blocks the unsigned subtraction would wrap to
  // a huge size.
  if (blocks < kBlocksPerFrame) return windows;
  windows.resize(blocks - kBlocksPerFrame + 1);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    double sum = 0;
    for (std::size_t j = i; j < i + kBlocksPerFrame; ++j) sum += sums[j];
    windows[i] = microunits(sum / 1600.0);
  }
  return windows;
}

bool quarter_matches(const std::vector<double>& reference, const std::vector<double>& captured, std::size_t offset,
                     std::size_t from, std::size_t to) {
  double xx = 0, yy = 0, xy = 0;
  for (std::size_t k = from; k < to; ++k) {
    const double x = reference[k];
    const double y = captured[offset + kBlocksPerFrame * k];
    xx += x * x;
    yy += y * y;
    xy += x * y;
  }
  // This is a cosine similarity, so volume alone does not change the score: a capture at half the
  // level has yy = 0.25 * xx and still scores 1. At a twentieth, yy = 0.0025 * xx falls below the
  // floor, which is a tenth of the reference's level. The first two tests also keep the divisor
  // above zero.
  return xx > 0 && yy >= 0.01 * xx && xy / std::sqrt(xx * yy) >= 0.85;
}

}  // namespace

std::uint64_t level_microunits(std::string_view pcm) {
  const std::size_t samples = pcm.size() / 2;
  if (samples == 0) return 0;
  return static_cast<std::uint64_t>(microunits(squared_sum(pcm) / static_cast<double>(samples)));
}

int count_speech_quarters(std::string_view reference, std::string_view captured, std::uint64_t max_frames) {
  const auto reference_frames = frame_envelope(reference);
  const std::size_t n = reference_frames.size();
  const std::size_t captured_frames = captured.size() / kFrameBytes;
  // Testing n first keeps n - 1 from wrapping on an empty reference. A capture of exactly n whole
  // frames is let through.
  if (n < 40 || captured_frames <= n - 1 || captured_frames > max_frames) return 0;
  const auto windows = window_envelope(captured);
  // Integer division spreads the remainder without losing a frame: n = 42 gives the bounds 0, 10,
  // 21, 31 and 42.
  const std::size_t bounds[5] = {0, n / 4, n / 2, 3 * n / 4, n};
  int best = 0;
  // The reference's last frame must still have a window. With n = 40 and 50 captured frames there
  // are 491 windows, so offsets 0 to 100 are tried.
  for (std::size_t offset = 0; (n - 1) * kBlocksPerFrame + offset < windows.size(); ++offset) {
    int matched = 0;
    for (int q = 0; q < 4; ++q) matched += quarter_matches(reference_frames, windows, offset, bounds[q], bounds[q + 1]);
    if (matched > best) best = matched;
    if (best == 4) break;
  }
  return best;
}

int count_fixture_keywords(std::string_view text, const KeywordSet& set) {
  const std::string lower = core::to_lower_unicode(text);
  int found = 0;
  // A word counts once however often it occurs, also inside a longer one such as "budgets". The
  // set's words must be lower case, since only the text is lowered.
  for (const auto word : set) found += lower.find(word) != std::string::npos;
  return found;
}

}  // namespace quorvil::selfcheck::recording
