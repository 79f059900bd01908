/*
 * Builds 16-bit little-endian mono samples in memory, either a 440 Hz tone or zeros, in frames of
 * 1600 samples.
 */
#include "support/speech_pcm.h"

#include <cmath>
#include <cstdint>

namespace quorvil::testing {

std::string utterance(int frames) {
  std::string pcm;
  for (int k = 0; k < frames; ++k) {
    // Stays between -1000 and 7000, well inside 16 bits; frame 0 gets 4500. Each frame holds 44
    // whole cycles, so frames join at a zero crossing.
    const double amplitude = 3000 + 2500 * std::sin(k * 0.7) + 1500 * std::cos(k * 1.9);
    for (int i = 0; i < kSpeechFrameSamples; ++i) {
      const auto sample = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / 16000.0)));
      pcm += static_cast<char>(sample & 0xff);
      pcm += static_cast<char>((sample >> 8) & 0xff);
    }
  }
  return pcm;
}

std::string silence(int frames) { return std::string(2 * frames * kSpeechFrameSamples, '\0'); }

}  // namespace quorvil::testing
