#include "recording/meeting_audio_archive.h"

#include <array>

#include <fmt/format.h>

#include "storage/capture_recovery.h"
#include "storage/file_replace.h"

namespace quorvil::recording {
namespace {

std::string audio_error(const std::filesystem::path& path, const sessions::CaptureRecoveryError& error) {
  const std::string detail = error.detail();
  return fmt::format("Could not write {}: {}", path.string(), detail.empty() ? error.message() : detail);
}

}  // namespace

std::vector<std::string> meeting_wav_names(std::uint64_t pcm_bytes) {
  std::vector<std::string> names;
  const std::uint64_t count = (pcm_bytes + kWavFilePcmBytes - 1) / kWavFilePcmBytes;
  for (std::uint64_t i = 1; i <= count; ++i) names.push_back(fmt::format("{:04}.wav", i));
  return names;
}

core::Result<std::vector<std::filesystem::path>> write_meeting_wav_files(const sessions::StorageRoot& root,
                                                                        std::string_view session_id,
                                                                        std::string_view pcm) {
  pcm = pcm.substr(0, pcm.size() - pcm.size() % 2);
  std::vector<std::filesystem::path> written;
  if (pcm.empty()) return written;
  auto scoped = sessions::scoped_storage_root(root);
  if (!scoped) return core::fail(scoped.error().message());
  const auto folder = *scoped / session_id / "audio";
  if (auto ready = sessions::ensure_real_directory(folder); !ready) return core::fail(audio_error(folder, ready.error()));
  for (const auto& name : meeting_wav_names(pcm.size())) {
    const auto part = pcm.substr(0, kWavFilePcmBytes);
    pcm.remove_prefix(part.size());
    const std::string header = sessions::recovery_wav_header(part.size());
    const std::array<std::string_view, 2> pieces = {header, part};
    const auto path = folder / name;
    if (auto saved = sessions::write_file_durable_parts(path, pieces); !saved) {
      return core::fail(audio_error(path, saved.error()));
    }
    written.push_back(path);
  }
  return written;
}

}  // namespace quorvil::recording
