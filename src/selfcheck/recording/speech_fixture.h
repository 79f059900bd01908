// Known speech for the recording checks: a passage spoken by espeak-ng into "<base>.wav",
// turned by ffmpeg into "<base>.aiff" (what the outside player plays) and decoded into
// "<base>-reference.pcm" (16 kHz mono 16-bit, what the capture is compared with). Every
// file is new: one already there ends the step with the caller's code.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::selfcheck::recording {

// The fixture document the mounted check speaks the passage of.
extern const std::string_view kSyntheticSpeechFixture;

// The codes of one caller, for its own step names.
struct SpeechFixtureCodes {
  std::string_view speech_not_fresh;
  std::string_view speech_invalid;
  std::string_view ffmpeg_missing;
  std::string_view reference_not_fresh;
  std::string_view decode_failed;
};
inline constexpr SpeechFixtureCodes kRecordingSpeechCodes = {
    "recording_speech_not_fresh", "recording_speech_invalid", "recording_ffmpeg_missing",
    "recording_reference_not_fresh", "recording_speech_decode_failed"};

inline constexpr std::chrono::seconds kSpeechToolLimit{45};
inline constexpr std::chrono::seconds kDecodeLimit{30};
inline constexpr std::uint64_t kSpeechAudioLimit = 8 * 1024 * 1024;
inline constexpr std::uint64_t kReferenceMinimum = 32000;
inline constexpr std::uint64_t kReferenceLimit = 2 * 1024 * 1024;

// The program that speaks the passage.
inline constexpr std::string_view kSpeechTool = "/usr/bin/espeak-ng";

// The files of one spoken text: the text, espeak-ng's WAV, the AIFF made of it and its PCM.
struct SpeechFixtureFiles {
  std::filesystem::path text;
  std::filesystem::path wav;
  std::filesystem::path aiff;
  std::filesystem::path pcm;
};

// Speaks the text file already written into the audio files, each new; answers the PCM.
core::Task<core::Result<std::string>> speak_fixture_text(std::filesystem::path root, SpeechFixtureFiles files,
                                                         SpeechFixtureCodes codes);

// Writes "<root>/<base>.txt" with the text, then the audio files ("<base>-reference.pcm" the
// PCM); answers the reference PCM.
core::Task<core::Result<std::string>> synthesize_fixture_speech(std::filesystem::path root, std::string base,
                                                                std::string text, SpeechFixtureCodes codes);

}  // namespace quorvil::selfcheck::recording
