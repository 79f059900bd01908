/*
 * Runs ffmpeg on a media file and reads its printed description for a video stream and a duration.
 * inspect_media_file supplies the text, the two parsers work on that text alone, and the
 * coroutines put the process on a blocking worker. A file without video or usable duration is an
 * empty result, not an error.
 */
#include "recording_import/media_probe.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "capture/live_encoder.h"
#include "core/process.h"
#include "core/text.h"
#include "recording_import/import_support.h"

namespace quorvil::recording_import {
namespace {

constexpr std::string_view kDurationLabel = "Duration: ";

}  // namespace

bool describes_video_stream(std::string_view description) {
  for (std::string_view rest = description; !rest.empty();) {
    // On a last line without a newline, end is npos: the line takes all that remains and the loop
    // stops.
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.find("Video:") != std::string_view::npos && line.find("attached pic") == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

core::Result<std::string> inspect_media_file(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                             std::chrono::milliseconds limit) {
  core::SpawnOptions options;
  // With no output file ffmpeg prints the description and then exits with an error, so the exit
  // status says nothing about the input.
  options.argv = {ffmpeg.string(), "-hide_banner", "-i", file.string()};
  auto ran = core::run_process(std::move(options), limit);
  if (!ran) {
    if (ran.error().code == core::kProcessTimedOut) return core::fail(std::string(kVideoInspectionTimedOut));
    return core::fail(std::string(kFfmpegNotRun));
  }
  return core::sanitize_utf8(ran->err);
}

std::optional<std::uint64_t> parse_video_duration_ms(std::string_view description) {
  if (!describes_video_stream(description)) return std::nullopt;
  // The first label counts, wherever it stands. "Duration: N/A," fails the clock parser and gives
  // none.
  const auto at = description.find(kDurationLabel);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = description.substr(at + kDurationLabel.size());
  value = value.substr(0, value.find(','));
  auto clock = parse_clock_duration(core::trim(value));
  if (!clock) return std::nullopt;
  // Bounds the hours to 24 before multiplying, so the sum cannot overflow. 24:00:00 passes here
  // and below; 24:00:01 passes here but exceeds the limit below.
  if (clock->hours > kLongestVideoMs / 3'600'000) return std::nullopt;
  // "00:01:02.50" gives 0 + 60,000 + 2,500 = 62,500 ms.
  const std::uint64_t ms = clock->hours * 3'600'000 + clock->minutes * 60'000 +
                           static_cast<std::uint64_t>(std::trunc(clock->seconds * 1000.0));
  if (ms == 0 || ms > kLongestVideoMs) return std::nullopt;
  return ms;
}

core::Task<core::Result<std::optional<std::uint64_t>>> probe_video_duration(std::filesystem::path file) {
  const auto ffmpeg = capture::resolve_ffmpeg_binary();
  if (!ffmpeg) co_return core::fail(std::string(kFfmpegUnavailable));
  auto inspect = [ffmpeg = *ffmpeg, file = std::move(file)] { return inspect_media_file(ffmpeg, file); };
  auto inspected = co_await core::Runtime::global().run_blocking(std::move(inspect));
  const auto described = QV_CO_TRY(std::move(inspected));
  co_return parse_video_duration_ms(described);
}

core::Task<core::Result<core::Json>> probe_import_video(std::string file_path) {
  auto probed = co_await probe_video_duration(std::filesystem::path(file_path));
  const auto duration = QV_CO_TRY(std::move(probed));
  co_return core::Json(duration.has_value());
}

}  // namespace quorvil::recording_import
