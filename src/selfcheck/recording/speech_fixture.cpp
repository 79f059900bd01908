/*
 * Makes reference speech from a text by running espeak-ng and then ffmpeg twice, each run reading
 * the file the run before it wrote: text, WAV, AIFF, PCM. An output must not exist before its
 * step, and the AIFF and the PCM must have a plausible size before they are used. The finished PCM
 * is read back into memory as the answer. Nothing here removes files after a failure, so another
 * call with the same base is refused once its WAV exists.
 */
#include "selfcheck/recording/speech_fixture.h"

#include <sys/stat.h>

#include "capture/live_encoder.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/fixture_tools.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;

// A regular file reached without a link, of a size in [minimum, limit).
bool sized_regular_file(const fs::path& path, std::uint64_t minimum, std::uint64_t limit) {
  // lstat reports a symlink itself instead of its target, so S_ISREG turns one away even when it
  // points to a regular file.
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(entry.st_size);
  return size >= minimum && size < limit;
}

}  // namespace

// The passage must keep the words "budget", "Friday" and "recap": kSyntheticKeywords lists them in
// lower case, and a transcript of this speech can only score on words that were spoken.
const std::string_view kSyntheticSpeechFixture =
    "# Fixed synthetic recording speech fixture\n\n"
    "The opt-in recording self-check synthesizes this passage locally with espeak-ng. It holds no "
    "personal meeting data; capture, batch transcription and summary generation use the production "
    "recording commands.\n\n"
    "```text\n"
    "This is a synthetic quality assurance meeting. Alice will send the project recap tomorrow. Bob will "
    "review the budget on Friday. The team agreed to finish the recap before Friday. Please record the "
    "budget review as an action item. The launch checkpoint is green. This concludes the synthetic meeting.\n"
    "```\n";

core::Task<core::Result<std::string>> speak_fixture_text(fs::path root, SpeechFixtureFiles files,
                                                         SpeechFixtureCodes codes) {
  // Only the WAV and the AIFF are looked at here; the PCM has its own check and its own code just
  // before the decode.
  if (path_entry_exists(files.wav) || path_entry_exists(files.aiff)) co_return check_failure(codes.speech_not_fresh);

  auto spoken = owned_command(std::string(kSpeechTool), root);
  add_four_args(spoken, "-s", "165", "-f", files.text.string());
  spoken.spawn.argv.insert(spoken.spawn.argv.end(), {"-w", files.wav.string()});
  auto speech = co_await run_fixture_process(std::move(spoken), kSpeechToolLimit);
  // An error of the process itself is passed on as it came; the caller's codes cover only the
  // checks made in this function.
  if (!speech) co_return std::unexpected(speech.error());

  const auto ffmpeg = capture::resolve_ffmpeg_binary();
  if (!ffmpeg) co_return check_failure(codes.ffmpeg_missing);
  auto to_aiff = owned_command(ffmpeg->string(), root);
  // With -n ffmpeg exits instead of overwriting, so a file that appears after the check above is
  // still not replaced; -nostdin keeps it from waiting for input.
  add_four_args(to_aiff, "-v", "error", "-nostdin", "-n");
  add_four_args(to_aiff, "-i", files.wav.string(), "-f", "aiff");
  to_aiff.spawn.argv.push_back(files.aiff.string());
  auto converted = co_await run_fixture_process(std::move(to_aiff), kDecodeLimit);
  if (!converted) co_return std::unexpected(converted.error());
  if (!sized_regular_file(files.aiff, 1, kSpeechAudioLimit)) co_return check_failure(codes.speech_invalid);

  if (path_entry_exists(files.pcm)) co_return check_failure(codes.reference_not_fresh);
  auto decode = owned_command(ffmpeg->string(), root);
  add_four_args(decode, "-v", "error", "-nostdin", "-n");
  // The output is raw little-endian samples without a header, so every two bytes of the file are
  // one sample.
  add_four_args(decode, "-i", files.aiff.string(), "-f", "s16le");
  add_four_args(decode, "-ar", "16000", "-ac", "1");
  decode.spawn.argv.push_back(files.pcm.string());
  auto decoded = co_await run_fixture_process(std::move(decode), kDecodeLimit);
  if (!decoded) co_return std::unexpected(decoded.error());
  // At 16,000 samples of 2 bytes a second, the minimum of 32,000 bytes is one second of speech and
  // the limit of 2 MiB is about 65 seconds.
  if (!sized_regular_file(files.pcm, kReferenceMinimum, kReferenceLimit)) co_return check_failure(codes.decode_failed);
  // The size check excludes the limit itself, so the largest accepted file is one byte smaller.
  auto pcm = read_recording_private_file(files.pcm, kReferenceLimit - 1);
  if (!pcm) co_return check_failure(codes.decode_failed);
  co_return std::move(*pcm);
}

core::Task<core::Result<std::string>> synthesize_fixture_speech(fs::path root, std::string base, std::string text,
                                                                SpeechFixtureCodes codes) {
  SpeechFixtureFiles files{root / (base + ".txt"), root / (base + ".wav"), root / (base + ".aiff"),
                           root / (base + "-reference.pcm")};
  // The text has to be on disk first, because espeak-ng is given its path and not the words.
  if (auto written = write_recording_private_file(files.text, text); !written)
    co_return std::unexpected(written.error());
  co_return co_await speak_fixture_text(std::move(root), std::move(files), codes);
}

}  // namespace quorvil::selfcheck::recording
