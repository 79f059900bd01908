// The sample arithmetic of the processing loop: the microphone high-pass filter, the mix,
// the 16-bit conversion and the level meter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvil::capture {

// Second-order high-pass after the RBJ audio EQ cookbook (Q = 1/√2), transposed direct
// form II, in f32 with its state carried across blocks.
class HighPassFilter {
 public:
  void design(float cutoff_hz, std::uint32_t sample_rate);
  void process(std::span<float> samples);

  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float z1 = 0, z2 = 0;
};

inline constexpr float kMixGain = 0.7f;

// mixed[i] = clamp(0.7 × mic[i] + 0.7 × system[i], −1, 1); both spans have out.size() samples.
void mix_sources(std::span<const float> mic, std::span<const float> system, std::span<float> out);

// Each sample clamped to [−1, 1], × 32767 truncated toward zero, as 16-bit little-endian.
void append_pcm16(std::span<const float> samples, std::vector<std::uint8_t>& out);

struct LevelAccumulator {
  double sum_squares = 0.0;
  std::uint64_t count = 0;

  void add(std::span<const float> samples);
  // 20 × log10(max(RMS, 1e-9)), or −120.0 with nothing above zero.
  double dbfs() const;
  void reset() { *this = {}; }
};

// "mic={:.1}dBFS, loopback={:.1}dBFS, mixed={:.1}dBFS".
std::string format_levels(const LevelAccumulator& mic, const LevelAccumulator& loopback,
                          const LevelAccumulator& mixed);

// Σ x² ÷ samples, 0 for an empty block.
double mean_square(std::span<const float> samples);

}  // namespace quorvil::capture
