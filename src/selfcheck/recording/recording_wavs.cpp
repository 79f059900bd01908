/*
 * Finds a meeting's WAV files, checks their structure chunk by chunk and joins their audio. Names
 * are collected and sorted first; then one buffer is filled with each file in turn, parsed, hashed
 * and copied from. The parsed chunks are views into that buffer, so they must be used before the
 * next file is read. One unreadable or malformed file fails the whole set.
 */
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

// Needs at + width within the bytes and a width of at most 4. The bytes 80 3E 00 00 give 0x3E80,
// which is 16000; the cast to an unsigned byte keeps 0x80 from being sign-extended.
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

// Reads the whole file into `bytes`, whose memory is reused from file to file.
bool read_whole(const fs::path& path, std::string& bytes) {
  struct stat entry {};
  // lstat does not follow a final link, so a link with a .wav name is refused as not regular.
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
  core::UniqueFd fd(core::open_retrying(path, O_RDONLY | O_CLOEXEC));
  struct stat opened {};
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || static_cast<std::uint64_t>(opened.st_size) >= kWavSizeLimit) {
    return false;
  }
  // One byte more than the size: a file that grew while it was read is read up to the limit.
  bytes.resize(static_cast<std::size_t>(opened.st_size) + 1);
  std::size_t total = 0;
  while (total < bytes.size()) {
    const auto got = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  // A file one byte under the limit that grew while being read can fill the buffer to exactly the
  // limit.
  if (total >= kWavSizeLimit) return false;
  bytes.resize(total);
  return true;
}

// What the files' audio will take, read from their sizes now: room made once for all of it.
std::size_t expected_audio(const std::vector<fs::path>& files) {
  std::size_t total = 0;
  for (const auto& path : files) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
        static_cast<std::uint64_t>(entry.st_size) < kWavSizeLimit)
      total += static_cast<std::size_t>(entry.st_size);
  }
  return total;
}

}  // namespace

core::Result<std::vector<std::string_view>> wav_data_chunks(std::string_view file) {
  if (file.size() < 20 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") return check_failure(kWavInvalid);
  std::vector<std::string_view> data;
  std::optional<bool> format_valid;
  std::size_t at = 12;
  // The position never exceeds the file size here, so the subtraction cannot wrap. With a 16-byte
  // format chunk at 12 the next header is at 36. Fewer than 8 bytes left over are ignored.
  while (file.size() - at >= 8) {
    const auto id = file.substr(at, 4);
    const std::uint64_t size = read_le(file, at + 4, 4);
    const std::size_t body = at + 8;
    if (size > file.size() - body) return check_failure(kWavInvalid);
    const auto chunk = file.substr(body, size);
    // The result is tested after the loop, so the format may follow the data; of several format
    // chunks the last counts.
    if (id == "fmt ") format_valid = speech_format(chunk);
    if (id == "data") {
      if (size == 0 || size % 2 != 0) return check_failure(kWavInvalid);
      data.push_back(chunk);
    }
    // Chunks are padded to even length: a size of 5 takes 6 bytes. A final odd chunk without its
    // pad byte puts the position one past the end, where the loop must stop before it subtracts
    // again.
    at = body + size + (size % 2);
    if (at > file.size()) break;
  }
  if (data.empty() || !format_valid.value_or(false)) return check_failure(kWavInvalid);
  return data;
}

bool wav_begins_with_capture(std::string_view wav_pcm, std::string_view captured) {
  // Any string starts with an empty one, hence the separate test.
  return !captured.empty() && wav_pcm.starts_with(captured);
}

core::Result<RecordingWavs> verify_recording_wavs(const storage::StorageRoot& store, std::string_view meeting_id) {
  auto account = storage::scoped_storage_root(store);
  if (!account) return check_failure(kWavSessionInvalid);
  const fs::path folder = *account / std::string(meeting_id) / "audio";
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return check_failure(kWavMissing);
  // A failed increment turns the iterator into the end iterator, which ends the loop; the test
  // after it turns the error into a code.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (wav_name(it->path().filename().string())) files.push_back(it->path());
  }
  if (error) return check_failure(kWavMissing);
  // Directory order is unspecified, and both the digest and the joined audio depend on it. The
  // sort is by text, so 10.wav comes before 2.wav.
  std::sort(files.begin(), files.end());
  if (files.empty() || files.size() > kMaxRecordingWavs) return check_failure(kWavCountInvalid);
  RecordingWavs wavs;
  wavs.pcm.reserve(expected_audio(files));
  core::Sha256 digest;
  std::string bytes;
  for (const auto& path : files) {
    if (!read_whole(path, bytes)) return check_failure(kWavInvalid);
    auto data = wav_data_chunks(bytes);
    if (!data) return std::unexpected(data.error());
    digest.update(bytes);
    for (const auto chunk : *data) wavs.pcm.append(chunk);
  }
  wavs.digest = digest.hex();
  wavs.count = files.size();
  return wavs;
}

}  // namespace quorvil::selfcheck::recording
