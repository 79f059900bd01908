/*
 * Judges a meeting's recovery copy from the outside in: verify_capture_recovery walks the folders,
 * reads the receipt, and then holds the transcript and the WAVE file against the receipt's own
 * figures. The receipt is read first because its absence ends the check, and its counts decide
 * what must be there. recovery_wav_header serves both the writer's pieces and the check, so the
 * two must stay byte for byte alike. The remaining functions turn the outcome of a save into a
 * status and an OS error number.
 */
#include "storage/capture_recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/sha256.h"
#include "storage/file_replace.h"
#include "storage/transcript_line.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

// A real folder (not a link) at `path`.
CaptureResult<void> expect_real_directory(const fs::path& path) {
  struct stat status{};
  // lstat does not follow a link at the end of the path, so a link to a folder ends as Invalid
  // below; a missing entry ends here as Io.
  if (::lstat(path.c_str(), &status) != 0) return std::unexpected(CaptureRecoveryError::io(core::last_system_error()));
  if (!S_ISDIR(status.st_mode)) return std::unexpected(CaptureRecoveryError::invalid());
  return {};
}

// Overwrites four bytes already in the string, lowest first: 36 becomes 24 00 00 00 in hex. The
// string must reach at least to `at` + 4.
void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// `width` is at most 4, because shifting a 32-bit value by 32 or more is undefined.
void append_le(std::string& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Tells an absent key from one whose value cannot be read as T, each with its own error.
template <class T>
core::Result<T> required(const core::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(core::missing_field(key));
  return core::read_json<T>(*it);
}

// The number may sit in the error itself or in the storage error it wraps. A code of zero, as an
// Io error built from text alone has, counts as none.
std::optional<int> os_error_of(const CaptureRecoveryError& error) {
  if (error.kind() == CaptureRecoveryError::Kind::Io && error.io_code()) return error.io_code().value();
  if (error.kind() == CaptureRecoveryError::Kind::Storage && error.storage_error() &&
      error.storage_error()->kind() == SessionStorageError::Kind::Io && error.storage_error()->io_code()) {
    return error.storage_error()->io_code().value();
  }
  return std::nullopt;
}

}  // namespace

std::string write_capture_recovery_receipt(const CaptureRecoveryReceipt& receipt) {
  return core::to_pretty_json(core::to_json_value(receipt));
}

CaptureResult<CaptureRecoveryReceipt> read_capture_recovery_receipt(std::string_view bytes) {
  // A repeated key fails here, so neither of its values can silently win.
  auto parsed = core::parse_json_unique_keys(bytes);
  if (!parsed) return std::unexpected(CaptureRecoveryError::serialization(parsed.error().message));
  const core::Json& value = *parsed;
  if (!value.is_object()) {
    return std::unexpected(
        CaptureRecoveryError::serialization(core::invalid_type(value, "struct CaptureRecoveryReceipt").message));
  }
  // The lambda gives the field reads one common result: the first that fails ends them, and its
  // error becomes Serialization in a single place below.
  auto read = [&]() -> core::Result<CaptureRecoveryReceipt> {
    CaptureRecoveryReceipt receipt;
    receipt.version = QV_TRY(required<std::uint8_t>(value, "version"));
    receipt.session_id = QV_TRY(required<std::string>(value, "sessionId"));
    receipt.generation = QV_TRY(required<std::uint64_t>(value, "generation"));
    receipt.pcm_bytes = QV_TRY(required<std::uint64_t>(value, "pcmBytes"));
    receipt.transcript_lines = QV_TRY(required<std::uint64_t>(value, "transcriptLines"));
    receipt.drain_complete = QV_TRY(required<bool>(value, "drainComplete"));
    receipt.pcm_sha256 = QV_TRY(required<std::string>(value, "pcmSha256"));
    receipt.transcript_sha256 = QV_TRY(required<std::string>(value, "transcriptSha256"));
    return receipt;
  }();
  if (!read) return std::unexpected(CaptureRecoveryError::serialization(read.error().message));
  return std::move(*read);
}

// Lays out the header with provisional sizes and patches them at offsets 4 and 40. For 32000 bytes
// of PCM, one second, they become 32036 and 32000. `pcm_bytes` must not exceed
// kMaxRecoveryPcmBytes: 0xFFFFFFDB + 36 is 0xFFFFFFFF, the largest value the 32-bit field can
// hold.
std::string recovery_wav_header(std::uint64_t pcm_bytes) {
  std::string header;
  header.reserve(44);
  header += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 with no PCM.
  append_le(header, 36, 4);
  header += "WAVEfmt ";
  append_le(header, 16, 4);
  append_le(header, 1, 2);  // PCM
  append_le(header, 1, 2);  // mono
  append_le(header, kRecoverySampleRate, 4);
  // Bytes per second: 16000 samples of 2 bytes make 32000.
  append_le(header, kRecoverySampleRate * 2, 4);
  // Bytes per sample frame, then bits per sample.
  append_le(header, 2, 2);
  append_le(header, 16, 2);
  header += "data";
  append_le(header, 0, 4);
  put_le32(header, 4, static_cast<std::uint32_t>(pcm_bytes + 36));
  put_le32(header, 40, static_cast<std::uint32_t>(pcm_bytes));
  return header;
}

// The closure carries the position, so a source serves one write only. `start` must not exceed
// `end`, as their unsigned difference goes into the header. From 0 to 2500000 it yields the
// header, blocks of 1048576, 1048576 and 402848 bytes if the reader fills them, and then an empty
// view.
PieceSource recovery_wav_pieces(std::uint64_t start, std::uint64_t end, PcmBlockReader read) {
  return [header = recovery_wav_header(end - start), header_sent = false, offset = start, end,
          read = std::move(read)]() mutable -> std::expected<std::string_view, std::error_code> {
    if (!header_sent) {
      header_sent = true;
      return std::string_view(header);
    }
    // An empty view ends the content, so an empty range yields the header alone.
    if (offset == end) return std::string_view();
    auto piece = read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(kWavPcmBlock, end - offset)));
    // Advances by what came, not by what was asked for, so that a short block is followed by a
    // read at the right offset.
    if (piece) offset += piece->size();
    return piece;
  };
}

CaptureResult<std::string> read_regular_file_limited(const fs::path& path, std::size_t limit) {
  auto exists = check_replace_target(path);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(CaptureRecoveryError::invalid());
  int fd;
  do {
    // A link put in place after the check above makes the open fail, which is reported as Io.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(CaptureRecoveryError::io(core::last_system_error()));
  struct stat status{};
  // Asked of the descriptor, so the answer concerns the file that is read below, whatever the path
  // names by now.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > limit) {
    ::close(fd);
    return std::unexpected(CaptureRecoveryError::invalid());
  }
  std::string bytes;
  char buffer[65536];
  // Goes on at exactly `limit` bytes: a file that fits then answers 0, and one that grew pushes
  // the size past the limit.
  while (bytes.size() <= limit) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      auto ec = core::last_system_error();
      ::close(fd);
      return std::unexpected(CaptureRecoveryError::io(ec));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // The file grew after it was examined.
  if (bytes.size() > limit) return std::unexpected(CaptureRecoveryError::invalid());
  return bytes;
}

CaptureResult<void> ensure_real_directory(const fs::path& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    // EEXIST is no failure, since another caller may have created the folder first; the final
    // check decides whether a real folder is there.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(CaptureRecoveryError::io(core::last_system_error()));
    }
  }
  return expect_real_directory(path);
}

// None means the folder is fine. A stage without an OS error means that something other than a
// folder is there.
std::optional<FailedStage> check_directory_stage(const fs::path& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) return FailedStage{errno, "directory"};
  if (S_ISDIR(status.st_mode)) return std::nullopt;
  return FailedStage{std::nullopt, "directory"};
}

CaptureResult<std::optional<CaptureRecoveryReceipt>> verify_capture_recovery(const StorageRoot& root,
                                                                             std::string_view session_id) {
  using Found = std::optional<CaptureRecoveryReceipt>;
  // The id becomes one path component. A NUL inside it would end the path early in the C calls.
  if (!is_plain_path_component(session_id) || session_id.find('\0') != std::string_view::npos) {
    return std::unexpected(CaptureRecoveryError::invalid());
  }
  auto scoped = scoped_storage_root(root);
  if (!scoped) return std::unexpected(CaptureRecoveryError::storage(scoped.error()));
  fs::path folder = *scoped / session_id;
  fs::path data = folder / "data";
  // Checked level by level, because lstat on "data" would follow a link standing at the meeting's
  // folder.
  if (auto checked = expect_real_directory(folder); !checked) return std::unexpected(checked.error());
  if (auto checked = expect_real_directory(data); !checked) return std::unexpected(checked.error());

  fs::path receipt_path = data / kCaptureReceiptName;
  auto exists = check_replace_target(receipt_path);
  if (!exists) return std::unexpected(exists.error());
  // No receipt is a success without a value, even if a transcript or audio is present.
  if (!*exists) return Found{};
  auto receipt_bytes = read_regular_file_limited(receipt_path, kCaptureReceiptLimit);
  if (!receipt_bytes) return std::unexpected(receipt_bytes.error());
  auto receipt = read_capture_recovery_receipt(*receipt_bytes);
  if (!receipt) return std::unexpected(receipt.error());
  // A receipt that names another session or claims neither PCM nor lines vouches for nothing here.
  if (receipt->version != kCaptureReceiptVersion || receipt->session_id != session_id ||
      (receipt->pcm_bytes == 0 && receipt->transcript_lines == 0)) {
    return std::unexpected(CaptureRecoveryError::invalid());
  }

  auto transcript = read_regular_file_limited(data / "realtime_transcript.json", kRecoveryTranscriptLimit);
  if (!transcript) return std::unexpected(transcript.error());
  auto lines = parse_transcript_lines(*transcript);
  if (!lines) return std::unexpected(CaptureRecoveryError::serialization(lines.error().message));
  // The count and the digest are both taken from the same bytes in memory, so they describe one
  // state of the file.
  if (lines->size() != receipt->transcript_lines || core::sha256_hex(*transcript) != receipt->transcript_sha256) {
    return std::unexpected(CaptureRecoveryError::invalid());
  }
  // A capture with a transcript only ends here; its audio folder need not exist.
  if (receipt->pcm_bytes == 0) return Found{std::move(*receipt)};

  fs::path audio = folder / "audio";
  if (auto checked = expect_real_directory(audio); !checked) return std::unexpected(checked.error());
  // Samples are 2 bytes long, so an odd count cannot be whole. The upper bound must hold before
  // the header is built from this count.
  if (receipt->pcm_bytes % 2 != 0 || receipt->pcm_bytes > kMaxRecoveryPcmBytes) {
    return std::unexpected(CaptureRecoveryError::invalid());
  }
  fs::path wav = audio / "0001.wav";
  auto wav_exists = check_replace_target(wav);
  if (!wav_exists) return std::unexpected(wav_exists.error());
  if (!*wav_exists) return std::unexpected(CaptureRecoveryError::invalid());
  struct stat status{};
  if (::stat(wav.c_str(), &status) != 0) return std::unexpected(CaptureRecoveryError::io(core::last_system_error()));
  // 32000 bytes of PCM must make a file of exactly 32044.
  if (static_cast<std::uint64_t>(status.st_size) != receipt->pcm_bytes + 44) {
    return std::unexpected(CaptureRecoveryError::invalid());
  }
  int fd;
  do {
    fd = ::open(wav.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(CaptureRecoveryError::io(core::last_system_error()));
  std::string header(44, '\0');
  std::size_t got_total = 0;
  while (got_total < header.size()) {
    ssize_t got = ::read(fd, header.data() + got_total, header.size() - got_total);
    if (got < 0 && errno == EINTR) continue;
    // The end of the file before 44 bytes leaves no errno, so an I/O error is supplied for it.
    if (got <= 0) {
      auto ec = got < 0 ? core::last_system_error() : std::make_error_code(std::errc::io_error);
      ::close(fd);
      return std::unexpected(CaptureRecoveryError::io(ec));
    }
    got_total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Comparing whole headers covers the format fields and both sizes at once.
  if (header != recovery_wav_header(receipt->pcm_bytes)) return std::unexpected(CaptureRecoveryError::invalid());
  return Found{std::move(*receipt)};
}

RecoverySaveStatus recovery_save_status(const CaptureResult<CaptureRecoveryReceipt>& result) {
  if (result) return result->drain_complete ? RecoverySaveStatus::Saved : RecoverySaveStatus::Incomplete;
  switch (result.error().kind()) {
    case CaptureRecoveryError::Kind::NothingCaptured: return RecoverySaveStatus::NoData;
    case CaptureRecoveryError::Kind::IdentityChanged: return RecoverySaveStatus::Stale;
    case CaptureRecoveryError::Kind::Invalid: return RecoverySaveStatus::InvalidCheckpoint;
    case CaptureRecoveryError::Kind::Serialization: return RecoverySaveStatus::SerializationFailed;
    case CaptureRecoveryError::Kind::Io:
    case CaptureRecoveryError::Kind::Storage:
      // An error without an OS number compares unequal to ENOSPC and so ends as IoFailed.
      return os_error_of(result.error()) == ENOSPC ? RecoverySaveStatus::NoSpace : RecoverySaveStatus::IoFailed;
  }
  return RecoverySaveStatus::IoFailed;
}

// Gives a number only for Io and Storage failures; a save that was merely incomplete has none.
std::optional<int> recovery_save_os_error(const CaptureResult<CaptureRecoveryReceipt>& result) {
  if (result) return std::nullopt;
  return os_error_of(result.error());
}

core::Json write_recovery_save_status(RecoverySaveStatus status) { return core::to_json_value(status); }

core::Json write_resource_snapshot(const ResourceSnapshot& snapshot) { return core::to_json_value(snapshot); }

}  // namespace quorvil::storage
