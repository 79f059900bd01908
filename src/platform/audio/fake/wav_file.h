// Reading WAV files (RIFF/WAVE with 16-bit integer or 32-bit float PCM) into float samples.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::platform::audio::fake {

struct WavAudio {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;  // interleaved, in [-1, 1]
};

core::Result<WavAudio> parse_wav(std::string_view bytes);
core::Result<WavAudio> read_wav_file(const std::filesystem::path& path);

}  // namespace quorvil::platform::audio::fake
