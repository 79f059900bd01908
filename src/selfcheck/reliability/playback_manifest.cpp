/*
 * Names a run's stage files, writes its manifest as compact JSON and checks that manifest against
 * the files on disk. The reader goes from the outside in: the manifest's shape and stage count for
 * the kind, then each stage's index and names, then the bytes of its two files. The first mismatch
 * ends the read, so a caller gets either the PCM of each stage or an error.
 */
#include "selfcheck/reliability/playback_manifest.h"

#include <fmt/format.h>

#include "core/json_read.h"
#include "core/json_strict_record.h"
#include "core/json_write.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::size_t kManifestLimit = 16384;

core::Result<PlaybackManifest> parse_manifest(std::string_view text) {
  return core::parse_record_strictly<PlaybackManifest>(text);
}

// At 16,000 two-byte samples a second, 32,000 bytes is one second and passes, while 1,600,000 is
// fifty seconds and is refused; 1,599,998 is the longest length accepted.
bool pcm_length_plausible(std::size_t length) { return length % 2 == 0 && length >= 32000 && length < 1600000; }

}  // namespace

std::string stage_audio_name(std::size_t index) { return fmt::format("reliability-speech-{:02}.aiff", index); }

std::string stage_pcm_name(std::size_t index) { return fmt::format("reliability-speech-{:02}.pcm", index); }

std::string serialize_playback_manifest(const PlaybackManifest& manifest) {
  return core::to_json_value(manifest).dump();
}

core::Result<ManifestContents> read_playback_manifest(const std::filesystem::path& root, ReliabilityKind kind) {
  auto bytes = QV_TRY(read_private_file(root / kPlaybackManifestFile, kManifestLimit));
  auto manifest = parse_manifest(bytes);
  if (!manifest || manifest->version != 1 || manifest->stages.size() != reliability_stage_count(kind)) {
    return check_failure("reliability_manifest_invalid");
  }
  ManifestContents contents;
  for (std::size_t j = 0; j < manifest->stages.size(); ++j) {
    const PlaybackStage& stage = manifest->stages[j];
    // Comparing with the generated names before opening a stage file keeps the manifest from
    // choosing a path, and an index equal to the position rules out gaps, repeats and reordering.
    if (stage.index != j || stage.file != stage_audio_name(j) || stage.pcm_file != stage_pcm_name(j)) {
      return check_failure("reliability_manifest_invalid");
    }
    auto audio = QV_TRY(read_private_file(root / stage.file, kStageAudioLimit));
    auto pcm = QV_TRY(read_private_file(root / stage.pcm_file, kStagePcmLimit));
    if (audio.size() != stage.audio_bytes || core::sha256_hex(audio) != stage.sha256 || pcm.size() != stage.pcm_bytes ||
        core::sha256_hex(pcm) != stage.pcm_sha256 || !pcm_length_plausible(pcm.size())) {
      return check_failure("reliability_manifest_changed");
    }
    contents.stage_pcm.push_back(std::move(pcm));
  }
  contents.manifest_sha256 = core::sha256_hex(bytes);
  return contents;
}

}  // namespace quorvil::selfcheck
