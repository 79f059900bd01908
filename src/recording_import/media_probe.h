// What ffmpeg tells about a media file: its description on standard error from
// "ffmpeg -hide_banner -i <file>", read within 30 seconds; whether the file holds a real video
// stream (a cover picture does not count) and how long it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::recording_import {

inline constexpr std::string_view kFfmpegUnavailable = "FFmpeg is unavailable";
inline constexpr std::string_view kFfmpegNotRun = "Could not run FFmpeg";
inline constexpr std::string_view kVideoInspectionTimedOut = "Video inspection timed out";
inline constexpr std::chrono::seconds kMediaInspectionLimit{30};
inline constexpr std::uint64_t kLongestVideoMs = 86'400'000;

// ffmpeg's standard error for the file (invalid UTF-8 replaced); the exit status is not
// looked at. Errors: kFfmpegUnavailable, kFfmpegNotRun, kVideoInspectionTimedOut.
core::Result<std::string> inspect_media_file(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                             std::chrono::milliseconds limit = kMediaInspectionLimit);

// Whether the description names a real video stream: a "Video:" line that is not an
// "attached pic" (a cover picture is no video).
bool describes_video_stream(std::string_view description);

// From the description: none without a "Video:" line that is not an "attached pic", else the
// value after the first "Duration: " (to the next ","), seconds truncated to milliseconds,
// when it lies in 1 ... 86,400,000 ms.
std::optional<std::uint64_t> parse_video_duration_ms(std::string_view description);

// The video's duration, none for a file without video or without a usable duration.
core::Task<core::Result<std::optional<std::uint64_t>>> probe_video_duration(std::filesystem::path file);

// The command: true when the file is a video with a duration, false when not; the probe's
// error text as the error.
core::Task<core::Result<core::Json>> probe_import_video(std::string file_path);

}  // namespace quorvil::recording_import
