/*
 * Builds the spoken material of a run, one cue at a time: text is filled from the template and
 * written, a speaker turns it into audio and PCM, and the sizes and digests become one manifest
 * entry. When all stages exist, the manifest is serialized, written and read back, and the copy
 * that was read is what the caller gets. The speaker is a replaceable function, so length and
 * freshness are checked around it here. A failure stops the work and leaves the files made so far
 * in place.
 */
#include "selfcheck/reliability/reliability_speech.h"

#include <sys/stat.h>

#include "core/sha256.h"
#include "sealed_case/live_line_observer.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/recording/speech_fixture.h"
#include "selfcheck/reliability/playback_manifest.h"
#include "templates/prompt_templates.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// The codes are matched by position. The fresh-file code stands in two places, so those two
// failures look alike to the caller.
constexpr recording::SpeechFixtureCodes kReliabilitySpeechCodes = {
    "reliability_fresh_file_required", "reliability_private_file_invalid", "reliability_ffmpeg_missing",
    "reliability_fresh_file_required", "reliability_speech_duration_invalid"};

// Swaps the last three characters, so it relies on the PCM name ending in a three-letter
// extension: "reliability-speech-03.pcm" gives "reliability-speech-03.txt".
std::string stage_text_name(std::size_t index) {
  std::string name = stage_pcm_name(index);
  return name.replace(name.size() - 3, 3, "txt");
}

// A query that follows links and succeeds.
bool entry_reached(const fs::path& path) {
  // Any failure of stat counts as not reached, not just a missing file.
  struct stat entry {};
  return ::stat(path.c_str(), &entry) == 0;
}

// One second is 32,000 bytes: 16,000 samples of two bytes. The lower bound is included and the
// upper is not, so 32,000 passes, 32,001 fails as half a sample, and 1,600,000, exactly 50
// seconds, fails.
bool whole_samples_of_one_to_fifty_seconds(std::size_t bytes) {
  return bytes % 2 == 0 && bytes >= 32000 && bytes < 1600000;
}

// One cue's files and its manifest entry.
core::Task<core::Result<PlaybackStage>> make_stage(fs::path root, std::size_t index, const StageSpeaker& speaker) {
  // The speaker is held by reference, so it must outlive this task; make_reliability_speech keeps
  // it in its own frame while awaiting.
  auto text = reliability_speech_text(index);
  if (!text) co_return std::unexpected(text.error());
  // Must come before the speaker, which takes this file as its input.
  if (auto written = write_fresh_private_file(root / stage_text_name(index), *text); !written) {
    co_return std::unexpected(written.error());
  }
  // Tested before speaking, so that audio left from earlier can't be hashed below as this stage's
  // output.
  if (entry_reached(root / stage_audio_name(index))) co_return check_failure("reliability_fresh_file_required");
  auto pcm = co_await speaker(root, index);
  if (!pcm) co_return std::unexpected(pcm.error());
  if (!whole_samples_of_one_to_fifty_seconds(pcm->size()))
    co_return check_failure("reliability_speech_duration_invalid");
  // The audio is hashed from the file, read under a size limit, whereas the PCM digest and size
  // come from the bytes the speaker answered.
  auto audio = read_private_file(root / stage_audio_name(index), kStageAudioLimit);
  if (!audio) co_return std::unexpected(audio.error());
  co_return PlaybackStage{index,         stage_audio_name(index), core::sha256_hex(*audio),
                          audio->size(), stage_pcm_name(index),   core::sha256_hex(*pcm),
                          pcm->size()};
}

}  // namespace

// Changing the passage affects other checks: its spoken length must stay within the PCM limits,
// and the summary keyword count looks for budget, friday, recap, alice and lamps, which are all
// spoken here. The cue appears twice, near the start and as the last word.
const std::string_view kReliabilitySpeechTemplate =
    "# Fixed recording reliability speech\n"
    "\n"
    "This closed acceptance fixture is synthesized locally and played by the external\n"
    "owned test supervisor. `CUE` is one of ten compile-time fixed words; no user data\n"
    "or free-form instruction is accepted. This is a ten-minute continuity check, not\n"
    "evidence of hour-long recording or physical device-loss detection.\n"
    "\n"
    "```text\n"
    "This is the {{CUE}} recording checkpoint. The team approved the community lighting project. The agreed "
    "budget is forty-two thousand dollars. Alice owns the purchase review and must complete it by Friday. Bob "
    "will replace seven failed lamps before launch. The launch remains blocked until those replacements pass "
    "inspection. Alice will send the written recap on Friday. To confirm this recording checkpoint, the final "
    "word is {{CUE}}.\n"
    "```\n";

core::Result<std::string> reliability_speech_text(std::size_t index) {
  auto passage = templates::clean_prompt_template_text(kReliabilitySpeechTemplate);
  // The index is tested before the word is looked up; an unusable template and an index past the
  // last cue share one code.
  if (!passage || index >= sealed_case::kLiveCueWords.size()) return check_failure("reliability_speech_missing");
  const std::string_view word = sealed_case::kLiveCueWords[index];
  std::string text = templates::fill_template_placeholders(*passage, {{"CUE", std::string(word)}});
  if (!sealed_case::contains_word(text, word)) return check_failure("reliability_speech_invalid");
  return text;
}

// The lambda captures nothing and takes its arguments by value, so the coroutine it returns holds
// no reference to the function object or to the caller's path.
StageSpeaker reliability_stage_speaker() {
  return [](fs::path root, std::size_t index) -> core::Task<core::Result<std::string>> {
    std::string wav = stage_audio_name(index);
    // Drops the four letters of "aiff", so the intermediate file shares the stage's number:
    // "reliability-speech-03.aiff" gives "reliability-speech-03.wav".
    wav.replace(wav.size() - 4, 4, "wav");
    recording::SpeechFixtureFiles files{root / stage_text_name(index), root / wav, root / stage_audio_name(index),
                                        root / stage_pcm_name(index)};
    co_return co_await recording::speak_fixture_text(root, std::move(files), kReliabilitySpeechCodes);
  };
}

core::Task<core::Result<ManifestContents>> make_reliability_speech(fs::path root, ReliabilityKind kind,
                                                                   ReliabilityReport& report, StageSpeaker speaker) {
  if (auto phase = record_capture_phase(root, "reliability_generating_speech"); !phase) {
    co_return std::unexpected(phase.error());
  }
  PlaybackManifest manifest;
  // Stages are made in index order, one at a time, so a stage's position in the manifest equals
  // its cue index. An interruption makes two, a soak ten.
  for (std::size_t index = 0; index < reliability_stage_count(kind); ++index) {
    auto stage = co_await make_stage(root, index, speaker);
    if (!stage) co_return std::unexpected(stage.error());
    manifest.stages.push_back(std::move(*stage));
  }
  std::string bytes;
  // Serialization can throw; the exception is turned into a code here so that callers see only
  // error results.
  try {
    bytes = serialize_playback_manifest(manifest);
  } catch (const std::exception&) {
    co_return check_failure("reliability_manifest_invalid");
  }
  if (auto written = write_fresh_private_file(root / kPlaybackManifestFile, bytes); !written) {
    co_return std::unexpected(written.error());
  }
  auto read = read_playback_manifest(root, kind);
  if (!read) co_return std::unexpected(read.error());
  // Compares the digest of the bytes meant to be written with that of the file as read, so a
  // difference on disk ends the run before any recording starts.
  if (read->manifest_sha256 != core::sha256_hex(bytes)) co_return check_failure("reliability_manifest_changed");
  report.playback_manifest_verified = true;
  // Published last, once the speech is ready. If this write fails the whole call fails, although
  // the verified flag is already set in the report.
  if (auto phase = record_capture_phase(root, "reliability_starting"); !phase) co_return std::unexpected(phase.error());
  co_return std::move(*read);
}

}  // namespace quorvil::selfcheck
