// The reliability check's own speech, made in its root before any recording starts: for each
// cue of the kind the template's passage with the cue word filled in ("reliability-speech-NN.txt"),
// spoken into "reliability-speech-NN.aiff" and decoded into "reliability-speech-NN.pcm"; then
// the playback manifest of those files, written once and read back whole. Nothing is ever
// overwritten: every file must be new.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/reliability/playback_manifest.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

// The compiled-in template; only its fenced passage is spoken.
extern const std::string_view kReliabilitySpeechTemplate;

// The passage of cue `index` (0 to 9) with its word filled in. Codes: "reliability_speech_missing",
// "reliability_speech_invalid" (the word is not a whole word of it).
core::Result<std::string> reliability_speech_text(std::size_t index);

// Speaks the cue's text file into its AIFF and PCM, both new; answers the PCM.
using StageSpeaker =
    std::function<core::Task<core::Result<std::string>>(std::filesystem::path root, std::size_t index)>;
// espeak-ng at 165 words a minute, then ffmpeg (which overwrites nothing).
StageSpeaker reliability_stage_speaker();

// Answers the manifest as read back (its digest and the stages' PCM), once it was read back
// unchanged from what was written; sets
// `playbackManifestVerified` and publishes the phases "reliability_generating_speech" and
// "reliability_starting". Codes besides the writers', readers' and the speaker's own:
// "reliability_fresh_file_required", "reliability_speech_duration_invalid" (a PCM not of whole
// samples or outside 1 to 50 seconds), "reliability_manifest_changed".
core::Task<core::Result<ManifestContents>> make_reliability_speech(std::filesystem::path root, ReliabilityKind kind,
                                                                   ReliabilityReport& report,
                                                                   StageSpeaker speaker = reliability_stage_speaker());

}  // namespace quorvil::selfcheck
