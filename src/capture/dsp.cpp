#include "capture/dsp.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvil::capture {
namespace {

// Four running sums, so that the additions of a block do not each wait on the one before.
double sum_of_squares(std::span<const float> samples) {
  double lanes[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t i = 0;
  for (; i + 4 <= samples.size(); i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      const auto x = static_cast<double>(samples[i + k]);
      lanes[k] += x * x;
    }
  }
  for (; i < samples.size(); ++i) {
    const auto x = static_cast<double>(samples[i]);
    lanes[0] += x * x;
  }
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

}  // namespace

void HighPassFilter::design(float cutoff_hz, std::uint32_t sample_rate) {
  const float w0 = 6.2831855f * cutoff_hz / static_cast<float>(sample_rate);
  const float cos_w0 = std::cos(w0);
  const float alpha = std::sin(w0) / 1.4142f;
  const float a0 = 1.0f + alpha;
  b0 = (1.0f + cos_w0) / 2.0f / a0;
  b1 = -(1.0f + cos_w0) / a0;
  b2 = (1.0f + cos_w0) / 2.0f / a0;
  a1 = -2.0f * cos_w0 / a0;
  a2 = (1.0f - alpha) / a0;
  z1 = 0.0f;
  z2 = 0.0f;
}

void HighPassFilter::process(std::span<float> samples) {
  float s1 = z1, s2 = z2;
  for (float& x : samples) {
    const float y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    x = y;
  }
  z1 = s1;
  z2 = s2;
}

void mix_sources(std::span<const float> mic, std::span<const float> system, std::span<float> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = std::clamp(kMixGain * mic[i] + kMixGain * system[i], -1.0f, 1.0f);
  }
}

void append_pcm16(std::span<const float> samples, std::vector<std::uint8_t>& out) {
  const auto at = out.size();
  out.resize(at + samples.size() * 2);
  std::uint8_t* bytes = out.data() + at;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight samples at a time, with the scalar steps' results: the clamp keeps a NaN (the
  // maximum and minimum answer their second operand then), the truncation gives a NaN or a
  // value out of range the lowest 32-bit integer, as the scalar conversion does here, and the
  // saturating pack to 16 bits is the clamp to [−32768, 32767]. x86 stores little-endian.
  const __m128 low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
  auto convert = [&](const float* x) {
    const __m128 clamped = _mm_min_ps(high, _mm_max_ps(low, _mm_loadu_ps(x)));
    return _mm_cvttps_epi32(_mm_mul_ps(clamped, scale));
  };
  for (; i + 8 <= samples.size(); i += 8) {
    const __m128i packed = _mm_packs_epi32(convert(samples.data() + i), convert(samples.data() + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 2 * i), packed);
  }
#endif
  for (; i < samples.size(); ++i) {
    // A NaN gives the lowest value, as the lanes' truncation does (its conversion to an integer
    // would be undefined).
    const float clamped = std::clamp(samples[i], -1.0f, 1.0f);
    const auto v = std::isnan(clamped) ? std::numeric_limits<std::int32_t>::min()
                                       : static_cast<std::int32_t>(clamped * 32767.0f);
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(v, -32768, 32767)));
    bytes[2 * i] = static_cast<std::uint8_t>(s & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
  }
}

void LevelAccumulator::add(std::span<const float> samples) {
  sum_squares += sum_of_squares(samples);
  count += samples.size();
}

double LevelAccumulator::dbfs() const {
  if (!(sum_squares > 0.0) || count == 0) return -120.0;
  return 20.0 * std::log10(std::max(std::sqrt(sum_squares / static_cast<double>(count)), 1e-9));
}

std::string format_levels(const LevelAccumulator& mic, const LevelAccumulator& loopback,
                          const LevelAccumulator& mixed) {
  return fmt::format("mic={:.1f}dBFS, loopback={:.1f}dBFS, mixed={:.1f}dBFS", mic.dbfs(), loopback.dbfs(),
                     mixed.dbfs());
}

double mean_square(std::span<const float> samples) {
  if (samples.empty()) return 0.0;
  return sum_of_squares(samples) / static_cast<double>(samples.size());
}

}  // namespace quorvil::capture
