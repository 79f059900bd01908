/*
 * Keeps a recording as two adjoining parts: the first m_file_bytes bytes in a file and the rest in
 * m_unwritten. Appending fills the memory part, a full batch or the worker's sync moves it to the
 * file, and reading joins the two again. m_mutex guards both parts and the failure; m_sync_mutex
 * lets one sync run at a time and is taken before m_mutex. Once a failure is set, bytes no longer
 * move to the file and the memory part just grows.
 */
#include "capture/kept_pcm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "core/log.h"
#include "storage/file_system_seam.h"
#include "storage/recording_files.h"

namespace quorvil::capture {
namespace {

constexpr std::string_view kKeptPcmLog = "quorvil::capture::kept_pcm";
constexpr auto kSyncInterval = std::chrono::seconds(1);

}  // namespace

KeptPcm::KeptPcm() : KeptPcm(core::open_unnamed_temporary_file(), std::nullopt) {}

KeptPcm::KeptPcm(core::UniqueFd fd, std::optional<std::filesystem::path> path)
    : m_path(std::move(path)), m_fd(std::move(fd)) {
  // Without a usable descriptor the object starts out failed: appends still work and stay in
  // memory, and the file is not written.
  if (m_fd.get() < 0) m_failure = core::last_system_error();
  m_unwritten.reserve(2 * kKeptPcmWriteBatch);
  start_worker();
}

std::expected<std::shared_ptr<KeptPcm>, std::error_code> KeptPcm::create(const std::filesystem::path& path) {
  auto fd = storage::create_append_file(path);
  if (!fd) return std::unexpected(fd.error());
  return std::shared_ptr<KeptPcm>(new KeptPcm(std::move(*fd), path));
}

KeptPcm::~KeptPcm() {
  // The worker is joined before the last sync and before the members it uses are destroyed.
  m_worker.request_stop();
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
  // What is still in memory goes to the meeting's file, for a start-up pass that finds it there.
  if (m_path) (void)sync();
}

void KeptPcm::start_worker() {
  m_worker = std::jthread([this](std::stop_token stop) {
    std::mutex idle;
    std::unique_lock lock(idle);
    while (!stop.stop_requested()) {
      // The predicate is constantly false, so a spurious wake-up does not cut the interval short;
      // only the timeout or a stop request ends the wait. The local mutex guards no data, it is
      // there because the wait needs a lock.
      m_wake.wait_for(lock, stop, kSyncInterval, [] { return false; });
      if (stop.stop_requested()) break;
      (void)sync();
    }
  });
}

void KeptPcm::fail(std::error_code error) {
  if (m_failure) return;
  m_failure = error;
  core::log::warn(kKeptPcmLog, "the recording's audio file failed; keeping the rest in memory",
                  {{"error", error.message()}, {"errno", error.value()}});
}

void KeptPcm::append(std::span<const std::uint8_t> pcm) {
  if (pcm.empty()) return;
  std::lock_guard lock(m_mutex);
  m_digest.update(std::string_view(reinterpret_cast<const char*>(pcm.data()), pcm.size()));
  // The flag stays set even if a second odd append makes the total even again, as the sample
  // boundaries between them were off.
  if (pcm.size() % 2 != 0) m_odd_append = true;
  m_unwritten.insert(m_unwritten.end(), pcm.begin(), pcm.end());
  // The check follows the insert, so a batch may exceed the limit: with 320-byte blocks the write
  // comes at the 26th, with 8320 bytes.
  if (!m_failure && m_unwritten.size() >= kKeptPcmWriteBatch) (void)write_unwritten();
}

std::error_code KeptPcm::write_unwritten() {
  if (m_failure || m_unwritten.empty()) return m_failure;
  const std::string_view bytes(reinterpret_cast<const char*>(m_unwritten.data()), m_unwritten.size());
  if (auto ec = storage::file_system_seam().write(m_fd.get(), bytes)) {
    // What the file took is not known from the write: its size says.
    struct stat status{};
    std::uint64_t landed = 0;
    if (::fstat(m_fd.get(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) > m_file_bytes) {
      landed = std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size) - m_file_bytes, m_unwritten.size());
    }
    // Both parts must move together or a later read would repeat or skip bytes. With 8192 bytes in
    // the file, 8320 waiting and a file size of 12288 after the error, 4096 landed and 4224 stay
    // in memory.
    m_file_bytes += landed;
    m_unwritten.erase(m_unwritten.begin(), m_unwritten.begin() + static_cast<std::ptrdiff_t>(landed));
    fail(ec);
    return ec;
  }
  m_file_bytes += m_unwritten.size();
  m_unwritten.clear();
  return {};
}

std::optional<storage::ArchiveIdentity> KeptPcm::archive_identity(std::uint32_t sample_rate) const {
  std::lock_guard lock(m_mutex);
  if (sample_rate == 0 || m_odd_append) return std::nullopt;
  const std::uint64_t bytes = m_file_bytes + m_unwritten.size();
  return storage::ArchiveIdentity{sample_rate, 1, bytes / 2, m_digest.copy().hex()};
}

std::uint64_t KeptPcm::size() const {
  std::lock_guard lock(m_mutex);
  return m_file_bytes + m_unwritten.size();
}

PcmRead KeptPcm::read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out) const {
  out.clear();
  std::uint64_t file_bytes = 0;
  {
    std::lock_guard lock(m_mutex);
    const std::uint64_t total = m_file_bytes + m_unwritten.size();
    // An offset equal to the total is no error: it gives Ok with an empty block, which tells a
    // reader following the recording that nothing new is there.
    if (offset > total) return PcmRead::Changed;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, total - offset));
    out.resize(count);
    // The file part is read after the lock is released, so a slow disk does not hold up append.
    // This count stays valid meanwhile, because bytes already in the file are not written again
    // here.
    file_bytes = m_file_bytes;
    // The part appended after a failure is in memory.
    if (offset + count > file_bytes) {
      const std::uint64_t from = std::max(offset, file_bytes);
      // A range may straddle the two parts. With 8192 bytes in the file, offset 8000 and count
      // 400, the last 208 bytes are copied from memory to position 192 of the block, and the first
      // 192 come from the file below.
      std::copy_n(m_unwritten.begin() + static_cast<std::ptrdiff_t>(from - file_bytes), offset + count - from,
                  out.begin() + static_cast<std::ptrdiff_t>(from - offset));
    }
  }
  // A file shorter than what went into it was changed from outside.
  struct stat status{};
  if (file_bytes > 0 && (::fstat(m_fd.get(), &status) != 0 || static_cast<std::uint64_t>(status.st_size) < file_bytes)) {
    out.clear();
    return PcmRead::Changed;
  }
  if (offset >= file_bytes) return PcmRead::Ok;
  const auto from_file = static_cast<std::size_t>(std::min<std::uint64_t>(count, file_bytes - offset));
  auto got = storage::file_system_seam().read_at(m_fd.get(), offset, std::span(out.data(), from_file));
  if (!got || *got != from_file) {
    out.clear();
    return got ? PcmRead::Changed : PcmRead::Failed;
  }
  return PcmRead::Ok;
}

std::optional<std::vector<std::uint8_t>> KeptPcm::read_all() const {
  std::vector<std::uint8_t> out;
  if (read(0, static_cast<std::size_t>(size()), out) != PcmRead::Ok) return std::nullopt;
  return out;
}

std::error_code KeptPcm::sync() {
  std::lock_guard sync_lock(m_sync_mutex);
  std::uint64_t written = 0;
  {
    std::lock_guard lock(m_mutex);
    if (auto ec = write_unwritten()) return ec;
    // Taken under the lock, because appends may write more during the flush; only the bytes up to
    // this count are then marked as synced.
    written = m_file_bytes;
  }
  if (written == m_synced_bytes) return {};
  if (auto ec = storage::file_system_seam().sync_data(m_fd.get())) {
    // A failed flush may have dropped pages it could not write: nothing more goes to this file.
    std::lock_guard lock(m_mutex);
    fail(ec);
    return ec;
  }
  m_synced_bytes = written;
  return {};
}

void KeptPcm::report_failure(std::error_code error) {
  std::lock_guard lock(m_mutex);
  fail(error);
}

std::error_code KeptPcm::failure() const {
  std::lock_guard lock(m_mutex);
  return m_failure;
}

}  // namespace quorvil::capture
