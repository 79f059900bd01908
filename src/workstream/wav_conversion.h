// The audio of an audio pipeline run as 16 kHz mono WAV, made by ffmpeg inside the meeting's
// own folder ("audio/audio.wav") so that no file beside the user's input is touched.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace quorvil::workstream {

inline constexpr std::string_view kFfmpegNotFound = "Bundled ffmpeg binary not found in app binaries directory.";
inline constexpr std::string_view kFfmpegNotRun = "Failed to run bundled ffmpeg for wav conversion: ";
inline constexpr std::string_view kFfmpegFailed = "ffmpeg failed to convert audio to wav (non-zero exit).";

// Blocking. A file named .wav in any letter case is answered as it is and nothing runs; any
// other input is converted (the input given to ffmpeg as a file, never as a protocol) and the
// converted file answered.
core::Result<std::filesystem::path> convert_audio_to_wav(const std::filesystem::path& input,
                                                         const std::filesystem::path& meeting_folder);

}  // namespace quorvil::workstream
