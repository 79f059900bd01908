// The recording UI case's three spoken stimuli, before the pause, during it and after the
// resume: each spoken from its compiled-in document into "recording-ui-<name>.aiff" (what the
// outside runner plays when the case announces it) and decoded into
// "recording-ui-<name>-reference.pcm" (16 kHz mono 16-bit, what the capture is compared with),
// then listed in "recording-ui-stimuli.json". Every file is new: a root that already holds one
// refuses the preparation. The whole-monitor case speaks the same stimuli.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/recording/speech_fixture.h"

namespace quorvil::selfcheck {

enum class Stimulus { Before, Paused, After };
inline constexpr std::array<Stimulus, 3> kStimuli = {Stimulus::Before, Stimulus::Paused, Stimulus::After};

inline constexpr std::string_view kRecordingUiStimuliFile = "recording-ui-stimuli.json";
inline constexpr std::size_t kStimulusAudioLimit = 8'388'608;
inline constexpr std::size_t kStimulusPcmLimit = 4'194'304;
inline constexpr std::size_t kStimulusPcmMinimum = 32'000;
inline constexpr std::uint64_t kStimulusRmsMinimum = 100;

// "before", "paused", "after".
std::string_view stimulus_name(Stimulus stimulus);
// The stimulus's compiled-in document: a heading, one line and its spoken text fenced as text.
std::string_view stimulus_document(Stimulus stimulus);
// "recording-ui-<name>-playback.json".
std::string playback_marker_name(Stimulus stimulus);

struct PcmLevel {
  std::uint64_t samples = 0;
  // The root mean square of the samples over 32,768, times 1,000,000, rounded.
  std::uint64_t rms_microunits = 0;
};
// Signed 16-bit little-endian samples; an odd last byte is not a sample.
PcmLevel pcm_rms_microunits(std::string_view pcm);

// A regular file reached without a link, of 1 to `limit` bytes, read whole. Codes:
// "recording_ui_stimulus_file_invalid", "recording_ui_stimulus_read_failed".
core::Result<std::string> read_stimulus_file(const std::filesystem::path& path, std::size_t limit);
// Created only when nothing is at `path` (0600), written whole and flushed to disk. Codes:
// "recording_ui_stimulus_fresh_required", "recording_ui_stimulus_write_failed".
core::Status write_new_synced_file(const std::filesystem::path& path, std::string_view bytes);

// What speaks a text file already written into the AIFF and the reference PCM; the check's is
// `recording::speak_fixture_text`.
using StimulusSpeaker = std::function<core::Task<core::Result<std::string>>(
    std::filesystem::path root, recording::SpeechFixtureFiles files, recording::SpeechFixtureCodes codes)>;

// One stimulus's reference PCM. Codes: "recording_ui_stimulus_template_missing", the writer's,
// "recording_ui_stimulus_fresh_required" (the AIFF, even as a dangling link, its PCM or its
// playback marker is there already), "recording_ui_stimulus_audio_invalid" (no AIFF of 1 to
// 8,388,607 bytes), "recording_ui_ffmpeg_missing", the tools' own, the reader's,
// "recording_ui_stimulus_silent" (a PCM under a second, of odd length or of a level under 100).
core::Task<core::Result<std::string>> make_recording_ui_stimulus(std::filesystem::path root, Stimulus stimulus,
                                                                 StimulusSpeaker speak);

// The three reference PCMs, before, paused and after, and the manifest beside them. Codes:
// "recording_ui_stimulus_seal_required" (no recording UI or whole-monitor case runs, or the root
// is not a marked check root in its canonical form), one stimulus's,
// "recording_ui_stimulus_manifest_invalid", the writer's.
core::Task<core::Result<std::array<std::string, 3>>> prepare_recording_ui_stimuli(std::filesystem::path root,
                                                                                  StimulusSpeaker speak);

inline constexpr std::size_t kPlaybackMarkerLimit = 1024;
// Whether the outside runner played the stimulus: false while nothing (not even a dangling
// link) is at its marker, true when the marker is exactly {"completed": true}. Codes: the
// stimulus reader's, "recording_ui_playback_marker_invalid" (any other content).
core::Result<bool> read_recording_ui_playback_marker(const std::filesystem::path& root, Stimulus stimulus);

}  // namespace quorvil::selfcheck
