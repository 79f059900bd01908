// One PNG file read off a stream of concatenated PNG files (ffmpeg's image2pipe output): the
// signature, then whole chunks up to IEND, with exact-length reads under one deadline. CRCs and
// chunk types other than IEND are not looked at; the bytes stay exactly as read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kFrameStreamEndedBeforeHeader = "Video frame stream ended before PNG header";
inline constexpr std::string_view kInvalidFramePngHeader = "Invalid video frame PNG header";
inline constexpr std::string_view kTruncatedFrameChunk = "Truncated video frame chunk";
inline constexpr std::string_view kFrameExceedsLimit = "Video frame exceeds 64 MiB limit";
inline constexpr std::string_view kTruncatedFrameData = "Truncated video frame data";
inline constexpr std::string_view kInvalidPngEndChunk = "Invalid PNG end chunk";
inline constexpr std::string_view kFrameExtractionTimedOut = "Video frame extraction timed out";
inline constexpr std::size_t kMaxStreamFrameBytes = 67'108'864;

// The next PNG from `fd`; the whole read must end by `deadline`.
core::Result<std::vector<std::uint8_t>> read_stream_png(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace quorvil::visual_commands
