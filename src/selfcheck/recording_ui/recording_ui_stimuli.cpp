/*
 * Produces the three spoken stimuli of the check and reads the markers that tell when each has
 * been played. For each stimulus the fixed text is written out, the given speaker turns it into
 * audio and reference PCM, and both are checked; once all three exist, a manifest with their sizes
 * and digests is written. The files lie directly under the check root and share one name stem per
 * stimulus. Existing output is refused, so a root serves for one preparation only.
 */
#include "selfcheck/recording_ui/recording_ui_stimuli.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/record.h"
#include "core/sha256.h"
#include "sealed_case/recording_ui_guard.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/recording/fixture_tools.h"
#include "selfcheck/recording/speech_match.h"
#include "sealed_case/ui_check_root_marker.h"
#include "templates/prompt_templates.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// The words cobalt and meadow must stay in step with kSpokenWords in the meeting proof, and Atlas
// with its summary test. Neither word is in the after text, so only this playback supplies them.
constexpr std::string_view kBeforeDocument =
    "# Fixed mounted recording before speech\n\n"
    "Synthetic external playback for the sealed standalone recording UI check. No personal meeting data.\n\n"
    "```text\n"
    "Before the break, Alice confirmed that Project Atlas has forty-two completed tasks. The screen shows the "
    "final project plan. Please remember this final plan shown on the screen as important visual context for "
    "the meeting. Alice will send the budget recap on Friday. The before-break checkpoint is cobalt meadow. The "
    "team approved this plan.\n"
    "```\n";
// Carries all four of kPausedWords, none of which occur in the other two texts, so finding one in
// the transcript points to speech from the pause.
constexpr std::string_view kPausedDocument =
    "# Fixed mounted recording paused speech\n\n"
    "Synthetic external playback for the sealed standalone recording UI check. No personal meeting data.\n\n"
    "```text\n"
    "Tangerine octopus, copper orchard. This pause-only signal describes tangerine octopus and copper orchard. "
    "Tangerine octopus, copper orchard.\n"
    "```\n";
// Says the crimson valley sentence at both the start and the end, which gives the transcript two
// chances to hold those words.
constexpr std::string_view kAfterDocument =
    "# Fixed mounted recording after speech\n\n"
    "Synthetic external playback for the sealed standalone recording UI check. No personal meeting data.\n\n"
    "```text\n"
    "Please remember the crimson valley Project Atlas plan on the screen with forty-two completed tasks. Bob "
    "will review the launch checklist on Monday. Alice will send the written project recap on Friday. Please "
    "remember the crimson valley Project Atlas plan on the screen with forty-two completed tasks.\n"
    "```\n";

// Filled by position, so the order must follow the members of SpeechFixtureCodes; one code serves
// two of them.
constexpr recording::SpeechFixtureCodes kStimulusCodes = {
    "recording_ui_stimulus_fresh_required", "recording_ui_stimulus_audio_invalid", "recording_ui_ffmpeg_missing",
    "recording_ui_stimulus_fresh_required", "recording_ui_stimulus_silent"};

// The audio members describe the .aiff file and the pcm members the reference PCM.
// prepare_recording_ui_stimuli fills them by position, so their order matters.
struct StimulusEntry {
  std::uint64_t audio_bytes = 0;
  std::string audio_sha256;
  std::uint64_t pcm_bytes = 0;
  std::string pcm_sha256;

  static constexpr auto fields() {
    using R = StimulusEntry;
    return core::record<R>("StimulusEntry", core::field("audioBytes", &R::audio_bytes),
                           core::field("audioSha256", &R::audio_sha256), core::field("pcmBytes", &R::pcm_bytes),
                           core::field("pcmSha256", &R::pcm_sha256));
  }
};

// Members in alphabetical order.
struct StimulusManifest {
  StimulusEntry after, before, paused;

  static constexpr auto fields() {
    using R = StimulusManifest;
    return core::record<R>("StimulusManifest", core::field("after", &R::after), core::field("before", &R::before),
                           core::field("paused", &R::paused));
  }
};

// The stem of the stimulus's files: "recording-ui-before" leads to the .txt, .wav, .aiff,
// "-reference.pcm" and "-playback.json" names.
std::string base_name(Stimulus stimulus) { return "recording-ui-" + std::string(stimulus_name(stimulus)); }

// A regular file reached without a link, of 1 to `limit` bytes.
bool sized_regular_file(const fs::path& path, std::size_t limit) {
  struct stat entry {};
  // lstat describes the entry itself, so a symbolic link as the last component is refused as not
  // regular.
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
  return entry.st_size >= 1 && static_cast<std::uint64_t>(entry.st_size) <= limit;
}

// One of the two checks must be active, and the root must pass both of its tests; this runs before
// anything is written.
bool preparation_sealed(const fs::path& root) {
  return (sealed_case::recording_ui_check_active() || sealed_case::whole_monitor_check_active()) &&
         sealed_case::is_standalone_ui_root(root) && canonical_as_given(root);
}

StimulusEntry& manifest_entry(StimulusManifest& manifest, Stimulus stimulus) {
  switch (stimulus) {
    case Stimulus::Before:
      return manifest.before;
    case Stimulus::Paused:
      return manifest.paused;
    case Stimulus::After:
      break;
  }
  return manifest.after;
}

}  // namespace

std::string_view stimulus_name(Stimulus stimulus) {
  switch (stimulus) {
    case Stimulus::Before:
      return "before";
    case Stimulus::Paused:
      return "paused";
    case Stimulus::After:
      break;
  }
  // After is answered behind the switch, so the function returns a value on every path; the two
  // similar switches do the same.
  return "after";
}

std::string_view stimulus_document(Stimulus stimulus) {
  switch (stimulus) {
    case Stimulus::Before:
      return kBeforeDocument;
    case Stimulus::Paused:
      return kPausedDocument;
    case Stimulus::After:
      break;
  }
  return kAfterDocument;
}

std::string playback_marker_name(Stimulus stimulus) { return base_name(stimulus) + "-playback.json"; }

// A sample takes two bytes, so 16,000 bytes count as 8,000 samples.
PcmLevel pcm_rms_microunits(std::string_view pcm) { return {pcm.size() / 2, recording::level_microunits(pcm)}; }

core::Result<std::string> read_stimulus_file(const fs::path& path, std::size_t limit) {
  if (!sized_regular_file(path, limit)) return check_failure("recording_ui_stimulus_file_invalid");
  return read_check_file(path, limit, "recording_ui_stimulus_read_failed");
}

core::Status write_new_synced_file(const fs::path& path, std::string_view bytes) {
  return write_fresh_file(path, bytes, "recording_ui_stimulus_fresh_required", "recording_ui_stimulus_write_failed");
}

// The root is taken by value so that it lives on in the coroutine while the speaker is awaited.
core::Task<core::Result<std::string>> make_recording_ui_stimulus(fs::path root, Stimulus stimulus,
                                                                 StimulusSpeaker speak) {
  const auto text = templates::clean_prompt_template_text(stimulus_document(stimulus));
  if (!text) co_return check_failure("recording_ui_stimulus_template_missing");
  const std::string spoken = templates::fill_template_placeholders(*text, {});
  if (spoken.empty()) co_return check_failure("recording_ui_stimulus_template_missing");
  const std::string base = base_name(stimulus);
  const recording::SpeechFixtureFiles files{root / (base + ".txt"), root / (base + ".wav"), root / (base + ".aiff"),
                                            root / (base + "-reference.pcm")};
  if (auto written = write_new_synced_file(files.text, spoken); !written) co_return std::unexpected(written.error());
  // Leftover audio or PCM could pass for this run's output, and a leftover marker would report the
  // playback as completed before it began.
  if (recording::path_entry_exists(files.aiff) || recording::path_entry_exists(files.pcm) ||
      recording::path_entry_exists(root / playback_marker_name(stimulus))) {
    co_return check_failure("recording_ui_stimulus_fresh_required");
  }
  auto made = co_await speak(root, files, kStimulusCodes);
  if (!made) co_return std::unexpected(made.error());
  // Passing the limit less one makes the bound strict: a file of exactly kStimulusAudioLimit bytes
  // is refused.
  if (!sized_regular_file(files.aiff, kStimulusAudioLimit - 1))
    co_return check_failure("recording_ui_stimulus_audio_invalid");
  auto pcm = read_stimulus_file(files.pcm, kStimulusPcmLimit);
  if (!pcm) co_return std::unexpected(pcm.error());
  // An odd size would mean half a 16-bit sample. Too short, odd and too quiet all end in the same
  // code.
  if (pcm->size() < kStimulusPcmMinimum || pcm->size() % 2 != 0 ||
      pcm_rms_microunits(*pcm).rms_microunits < kStimulusRmsMinimum) {
    co_return check_failure("recording_ui_stimulus_silent");
  }
  co_return std::move(*pcm);
}

core::Task<core::Result<std::array<std::string, 3>>> prepare_recording_ui_stimuli(fs::path root,
                                                                                  StimulusSpeaker speak) {
  if (!preparation_sealed(root)) co_return check_failure("recording_ui_stimulus_seal_required");
  std::array<std::string, 3> references;
  // The stimuli are made one after another, and the first failure ends the run. Files already made
  // stay in the root, so a retry there is refused.
  for (std::size_t i = 0; i < kStimuli.size(); ++i) {
    auto pcm = co_await make_recording_ui_stimulus(root, kStimuli[i], speak);
    if (!pcm) co_return std::unexpected(pcm.error());
    references[i] = std::move(*pcm);
  }
  StimulusManifest manifest;
  for (std::size_t i = 0; i < kStimuli.size(); ++i) {
    auto audio = read_stimulus_file(root / (base_name(kStimuli[i]) + ".aiff"), kStimulusAudioLimit);
    if (!audio) co_return std::unexpected(audio.error());
    // The PCM figures come from the same bytes that are returned, so the manifest describes
    // exactly what the caller will compare against.
    manifest_entry(manifest, kStimuli[i]) = {audio->size(), core::sha256_hex(*audio), references[i].size(),
                                             core::sha256_hex(references[i])};
  }
  std::string bytes;
  try {
    // A JSON error becomes a check code here instead of leaving the coroutine as an exception.
    bytes = core::to_compact_json(core::to_json_value(manifest));
  } catch (const nlohmann::ordered_json::exception&) {
    co_return check_failure("recording_ui_stimulus_manifest_invalid");
  }
  // Written last, so the manifest appears only after all three stimuli have been made and checked.
  if (auto written = write_new_synced_file(root / kRecordingUiStimuliFile, bytes); !written)
    co_return std::unexpected(written.error());
  co_return references;
}

core::Result<bool> read_recording_ui_playback_marker(const fs::path& root, Stimulus stimulus) {
  const auto path = root / playback_marker_name(stimulus);
  // No marker yet is an ordinary answer, and the steps wait on it. An entry that exists but does
  // not hold up is a failure, so the marker has to appear with its full content.
  if (!recording::path_entry_exists(path)) return false;
  const auto bytes = QV_TRY(read_stimulus_file(path, kPlaybackMarkerLimit));
  auto json = core::parse_json_unique_keys(bytes);
  // The whole value is compared: {"completed": true} passes, while false or a further member
  // beside it is refused.
  if (!json || *json != core::Json{{"completed", true}}) return check_failure("recording_ui_playback_marker_invalid");
  return true;
}

}  // namespace quorvil::selfcheck
