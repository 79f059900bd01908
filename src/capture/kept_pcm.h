// The whole meeting's audio as the processing loop keeps it: 16-bit little-endian mono PCM at
// the working rate, appended to a file (the meeting's "audio/capture.pcm", or an unnamed
// temporary file for a capture without a meeting folder) and read back in blocks by the
// encoder, the failure handling and the finish. Memory does not grow with the meeting.
//
// Appends are written to the file in batches of `kKeptPcmWriteBatch` bytes (a quarter of a
// second at 16 kHz) rather than one write per 10 ms block; a worker thread writes what is
// left and flushes it all to disk once a second, so a crash costs at most that second. The
// first write or flush failure is kept: the bytes appended after it stay in memory (the
// failure handling still saves them), the descriptor is never written again, and the
// processing loop ends the capture with a storage failure.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "core/sha256.h"
#include "storage/batch_attempt_record.h"

namespace quorvil::capture {

inline constexpr std::size_t kKeptPcmWriteBatch = 8192;

// How a read back went: Changed when the file holds less than was appended to it (it was
// changed from outside), Failed when it could not be read.
enum class PcmRead : std::uint8_t { Ok, Changed, Failed };

class KeptPcm {
 public:
  // An unnamed temporary file.
  KeptPcm();
  // A new file at `path` (see sessions::create_append_file).
  static std::expected<std::shared_ptr<KeptPcm>, std::error_code> create(const std::filesystem::path& path);
  ~KeptPcm();
  KeptPcm(const KeptPcm&) = delete;
  KeptPcm& operator=(const KeptPcm&) = delete;

  void append(std::span<const std::uint8_t> pcm);
  std::uint64_t size() const;
  // [offset, offset + count) clipped to the size into `out` (empty unless Ok).
  PcmRead read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out) const;
  // Everything kept; none when it cannot be read back.
  std::optional<std::vector<std::uint8_t>> read_all() const;

  // Writes what is still in memory and flushes it all to disk (the worker does this every
  // second).
  std::error_code sync();
  // Records a failure of a file written beside this one (the live line journal).
  void report_failure(std::error_code error);
  // The first write or flush failure.
  std::error_code failure() const;

  // The identity of everything appended, from a digest kept as it is appended (the same
  // bytes the archive's WAV files hold): none when the rate is 0 or an append had an odd
  // byte count.
  std::optional<storage::ArchiveIdentity> archive_identity(std::uint32_t sample_rate) const;

  // The file's path; none for the unnamed file.
  const std::optional<std::filesystem::path>& path() const { return m_path; }

 private:
  KeptPcm(core::UniqueFd fd, std::optional<std::filesystem::path> path);
  void start_worker();
  void fail(std::error_code error);
  // Writes `m_unwritten` to the file; the failure, new or kept. Holds `m_mutex`.
  std::error_code write_unwritten();

  std::optional<std::filesystem::path> m_path;
  core::UniqueFd m_fd;
  mutable std::mutex m_mutex;
  std::uint64_t m_file_bytes = 0;            // written to the file
  // Appended after what the file holds: the next batch, or everything after a failure.
  std::vector<std::uint8_t> m_unwritten;
  std::error_code m_failure;
  core::Sha256 m_digest;
  bool m_odd_append = false;
  std::mutex m_sync_mutex;
  std::uint64_t m_synced_bytes = 0;
  std::condition_variable_any m_wake;
  std::jthread m_worker;
};

}  // namespace quorvil::capture
