// The runtime self-check's sound: half a second of a sawtooth as a canonical WAV file, turned
// into FLAC and back into raw samples by ffmpeg, which must give the very same samples.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/runtime_report.h"

namespace quorvil::selfcheck {

// The 8,000 little-endian 16-bit samples: -15000 + 300 * (i mod 100).
std::string owned_audio_samples();
// The samples behind the 44-byte header of a 16 kHz mono PCM WAV file.
std::string owned_wav_bytes();

// Writes <root>/owned.wav ("audio_fixture_failed"), has ffmpeg make owned.flac and owned.pcm
// from it (the child codes), and compares ("ffmpeg_roundtrip_failed"); sets
// ffmpegRoundtripMatches.
core::Task<core::Status> check_ffmpeg_roundtrip(const std::filesystem::path& root, const std::string& ffmpeg,
                                                RuntimeReport& report);

}  // namespace quorvil::selfcheck
