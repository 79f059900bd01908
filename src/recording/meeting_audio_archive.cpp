/*
 * Splits the kept PCM into consecutive byte ranges, one per WAV file, and streams each range from
 * the kept audio through a block reader into a durable write. The first failure ends the work with
 * an error text, and files already written stay on disk.
 */
#include "recording/meeting_audio_archive.h"

#include <algorithm>

#include <fmt/format.h>

#include "storage/capture_recovery.h"
#include "storage/file_replace.h"

namespace quorvil::recording {
namespace {

std::string audio_error(const std::filesystem::path& path, const storage::CaptureRecoveryError& error) {
  const std::string detail = error.detail();
  return fmt::format("Could not write {}: {}", path.string(), detail.empty() ? error.message() : detail);
}

}  // namespace

std::vector<std::string> meeting_wav_names(std::uint64_t pcm_bytes) {
  std::vector<std::string> names;
  // Rounds up, so a partly filled last file counts: 57,600,000 bytes give one name, 57,600,001
  // give two and 0 gives none.
  const std::uint64_t count = (pcm_bytes + kWavFilePcmBytes - 1) / kWavFilePcmBytes;
  for (std::uint64_t i = 1; i <= count; ++i) names.push_back(fmt::format("{:04}.wav", i));
  return names;
}

core::Result<std::vector<std::filesystem::path>> write_meeting_wav_files(const storage::StorageRoot& root,
                                                                        std::string_view session_id,
                                                                        const capture::KeptPcm& pcm) {
  // Keeps whole 16-bit samples: 5 bytes become 4, and a single byte becomes 0, which returns
  // before any folder is made.
  const std::uint64_t total = pcm.size() - pcm.size() % 2;
  std::vector<std::filesystem::path> written;
  if (total == 0) return written;
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return core::fail(scoped.error().message());
  const auto folder = *scoped / session_id / "audio";
  if (auto ready = storage::ensure_real_directory(folder); !ready) return core::fail(audio_error(folder, ready.error()));
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> block;
  // Set by the reader so that the loop can tell a failed read of the kept audio from a failed
  // write, since both surface as a failed save.
  bool unreadable = false;
  const storage::PcmBlockReader read = [&](std::uint64_t at, std::size_t want)
      -> std::expected<std::string_view, std::error_code> {
    if (pcm.read(at, want, block) != capture::PcmRead::Ok || block.empty()) {
      unreadable = true;
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    // The view points into `block`, which the next read reuses, so it holds only until then.
    return std::string_view(reinterpret_cast<const char*>(block.data()), block.size());
  };
  for (const auto& name : meeting_wav_names(total)) {
    // For 60,000,000 bytes the ranges are 0 to 57,600,000 and 57,600,000 to 60,000,000.
    const std::uint64_t end = offset + std::min(kWavFilePcmBytes, total - offset);
    const auto path = folder / name;
    if (auto saved = storage::write_file_durable_pieces(path, storage::recovery_wav_pieces(offset, end, read));
        !saved) {
      if (unreadable) return core::fail(fmt::format("Could not read the recording's audio for {}", path.string()));
      return core::fail(audio_error(path, saved.error()));
    }
    written.push_back(path);
    offset = end;
  }
  return written;
}

}  // namespace quorvil::recording
