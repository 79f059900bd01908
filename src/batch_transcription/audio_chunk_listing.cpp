/*
 * Picks WAV chunks out of a folder by name alone: the listing walks the directory once and keeps
 * each entry whose file name passes the extension test. No file is opened, and an unreadable
 * folder looks the same to the caller as one without chunks.
 */
#include "batch_transcription/audio_chunk_listing.h"

namespace quorvil::batch_transcription {

bool is_audio_chunk_name(std::string_view name) {
  // The last dot decides: "part1.WAV" passes, while "part1.wav.tmp", "part1.wave" and ".wav" do
  // not.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto extension = name.substr(dot + 1);
  if (extension.size() != 3) return false;
  static constexpr std::string_view kWav = "wav";
  for (std::size_t i = 0; i < 3; ++i) {
    char c = extension[i];
    // Lowers ASCII letters by hand, so the result does not depend on the process locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWav[i]) return false;
  }
  return true;
}

std::vector<std::filesystem::path> list_audio_chunk_paths(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return paths;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().native();
    if (is_audio_chunk_name(name)) paths.push_back(folder / it->path().filename());
  }
  return paths;
}

}  // namespace quorvil::batch_transcription
