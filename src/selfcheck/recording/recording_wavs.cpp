#include "selfcheck/recording/recording_wavs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/file_io.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;

std::uint32_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// A "fmt " chunk of at least 16 bytes naming 16 kHz mono 16-bit PCM.
bool speech_format(std::string_view chunk) {
  return chunk.size() >= 16 && read_le(chunk, 0, 2) == 1 && read_le(chunk, 2, 2) == 1 &&
         read_le(chunk, 4, 4) == 16000 && read_le(chunk, 14, 2) == 16;
}

// The name's extension is exactly "wav": the text after its last dot, unless the name only
// begins with that dot.
bool wav_name(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "wav";
}

std::optional<std::string> read_whole(const fs::path& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return std::nullopt;
  core::UniqueFd fd(core::open_retrying(path, O_RDONLY | O_CLOEXEC));
  struct stat opened {};
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || static_cast<std::uint64_t>(opened.st_size) >= kWavSizeLimit) {
    return std::nullopt;
  }
  // One byte more than the size: a file that grew while it was read is read up to the limit.
  std::string bytes(static_cast<std::size_t>(opened.st_size) + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    const auto got = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  if (total >= kWavSizeLimit) return std::nullopt;
  bytes.resize(total);
  return bytes;
}

}  // namespace

core::Result<std::string> wav_pcm(std::string_view file) {
  if (file.size() < 20 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") return check_failure(kWavInvalid);
  std::string pcm;
  bool data_seen = false;
  std::optional<bool> format_valid;
  std::size_t at = 12;
  while (file.size() - at >= 8) {
    const auto id = file.substr(at, 4);
    const std::uint64_t size = read_le(file, at + 4, 4);
    const std::size_t body = at + 8;
    if (size > file.size() - body) return check_failure(kWavInvalid);
    const auto chunk = file.substr(body, size);
    if (id == "fmt ") format_valid = speech_format(chunk);
    if (id == "data") {
      if (size == 0 || size % 2 != 0) return check_failure(kWavInvalid);
      pcm.append(chunk);
      data_seen = true;
    }
    at = body + size + (size % 2);
    if (at > file.size()) break;
  }
  if (!data_seen || !format_valid.value_or(false)) return check_failure(kWavInvalid);
  return pcm;
}

core::Result<RecordingWavs> verify_recording_wavs(const storage::StorageRoot& store, std::string_view meeting_id) {
  auto account = storage::scoped_storage_root(store);
  if (!account) return check_failure(kWavSessionInvalid);
  const fs::path folder = *account / std::string(meeting_id) / "audio";
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return check_failure(kWavMissing);
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (wav_name(it->path().filename().string())) files.push_back(it->path());
  }
  if (error) return check_failure(kWavMissing);
  std::sort(files.begin(), files.end());
  if (files.empty() || files.size() > kMaxRecordingWavs) return check_failure(kWavCountInvalid);
  RecordingWavs wavs;
  core::Sha256 digest;
  for (const auto& path : files) {
    auto bytes = read_whole(path);
    if (!bytes) return check_failure(kWavInvalid);
    auto pcm = wav_pcm(*bytes);
    if (!pcm) return std::unexpected(pcm.error());
    digest.update(*bytes);
    wavs.pcm.append(*pcm);
  }
  wavs.digest = digest.hex();
  wavs.count = files.size();
  return wavs;
}

}  // namespace quorvil::selfcheck::recording
