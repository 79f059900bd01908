/*
 * Returns a .wav input untouched, judged by its extension alone, and otherwise runs ffmpeg and
 * waits for it to exit. Each step that can fail has its own message, so the caller can tell a
 * missing binary from a failed start or a failed conversion.
 */
#include "workstream/wav_conversion.h"

#include <system_error>

#include "capture/live_encoder.h"
#include "core/process.h"
#include "core/text.h"

namespace quorvil::workstream {

core::Result<std::filesystem::path> convert_audio_to_wav(const std::filesystem::path& input,
                                                         const std::filesystem::path& meeting_folder) {
  if (core::to_lower_ascii(input.extension().string()) == ".wav") return input;
  const auto ffmpeg = capture::resolve_ffmpeg_binary();
  if (!ffmpeg) return core::fail(std::string(kFfmpegNotFound));
  // The name is fixed, so with "-y" a later conversion for the same meeting replaces this file
  // without a prompt.
  const auto output = meeting_folder / "audio" / "audio.wav";
  std::error_code ec;
  std::filesystem::create_directories(output.parent_path(), ec);
  if (ec) return core::fail(std::string(kFfmpegNotRun) + ec.message());

  core::SpawnOptions options;
  options.argv = {ffmpeg->string(), "-y", "-i", "file:" + input.string(), "-ac", "1", "-ar", "16000", output.string()};
  // Nothing for it to read: its standard input ends at once.
  options.pipe_stdin = true;
  auto child = core::ChildProcess::spawn(options);
  if (!child) return core::fail(std::string(kFfmpegNotRun) + child.error().message);
  // Closed before the wait, so ffmpeg sees the end of its input while it runs.
  child->close_stdin();
  if (!child->wait().success()) return core::fail(std::string(kFfmpegFailed));
  return output;
}

}  // namespace quorvil::workstream
