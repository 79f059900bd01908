// The playback manifest of the reliability check, "reliability-playback-manifest.json" in the
// check root (compact): one spoken stage per cue word, its AIFF and its raw PCM (16 kHz mono
// signed 16-bit) named by the stage's two-digit index, each with its size and digest. Its reader
// reads every stage file again and proves that nothing changed since the manifest was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kPlaybackManifestFile = "reliability-playback-manifest.json";
// The most a stage's AIFF and PCM files may hold.
inline constexpr std::size_t kStageAudioLimit = 8388608;
inline constexpr std::size_t kStagePcmLimit = 2097152;

struct PlaybackStage {
  std::uint64_t index = 0;
  std::string file;
  std::string sha256;
  std::uint64_t audio_bytes = 0;
  std::string pcm_file;
  std::string pcm_sha256;
  std::uint64_t pcm_bytes = 0;

  bool operator==(const PlaybackStage&) const = default;
  static constexpr auto fields() {
    using R = PlaybackStage;
    return core::record<R>("PlaybackStage", core::field("index", &R::index), core::field("file", &R::file),
                           core::field("sha256", &R::sha256), core::field("audioBytes", &R::audio_bytes),
                           core::field("pcmFile", &R::pcm_file), core::field("pcmSha256", &R::pcm_sha256),
                           core::field("pcmBytes", &R::pcm_bytes))
        .deny_unknown_fields()
        .or_sequence();
  }
};

struct PlaybackManifest {
  std::uint8_t version = 1;
  std::vector<PlaybackStage> stages;

  bool operator==(const PlaybackManifest&) const = default;
  static constexpr auto fields() {
    using R = PlaybackManifest;
    return core::record<R>("PlaybackManifest", core::field("version", &R::version), core::field("stages", &R::stages))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// "reliability-speech-NN.aiff" and "reliability-speech-NN.pcm".
std::string stage_audio_name(std::size_t index);
std::string stage_pcm_name(std::size_t index);

std::string serialize_playback_manifest(const PlaybackManifest& manifest);

struct ManifestContents {
  // The digest of the manifest's bytes as read.
  std::string manifest_sha256;
  // Each stage's PCM, in stage order.
  std::vector<std::string> stage_pcm;
};

// Codes: "reliability_private_file_invalid" (the manifest or a stage file unreadable),
// "reliability_manifest_invalid" (not a manifest of the kind's stages, in order, with their
// names), "reliability_manifest_changed" (a stage file's size or digest differs, or its PCM is
// of odd length or outside 1 to 50 seconds).
core::Result<ManifestContents> read_playback_manifest(const std::filesystem::path& root, ReliabilityKind kind);

}  // namespace quorvil::selfcheck
