/*
 * Sends file-system calls through one process-wide pointer, which starts at the plain system
 * implementation. Code reaches the current object by file_system_seam(); a ScopedFileSystemSeam
 * swaps in another and puts the previous one back when it is destroyed. The default methods hand
 * failures back as error codes.
 */
#include "storage/file_system_seam.h"

#include <cerrno>
#include <cstdio>
#include <atomic>

#include <unistd.h>

#include "core/file_io.h"

namespace quorvil::storage {
namespace {

FileSystemSeam g_system_seam;
std::atomic<FileSystemSeam*> g_seam{&g_system_seam};

}  // namespace

std::error_code FileSystemSeam::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

std::error_code FileSystemSeam::write(int fd, std::string_view bytes) { return core::write_all(fd, bytes); }

std::error_code FileSystemSeam::sync_data(int fd) {
  if (::fdatasync(fd) == 0) return {};
  return core::last_system_error();
}

std::error_code FileSystemSeam::sync(int fd) { return core::flush_to_disk(fd); }

std::expected<std::size_t, std::error_code> FileSystemSeam::read_at(int fd, std::uint64_t offset,
                                                                    std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    // pread takes an explicit offset, so the descriptor's own file position does not move.
    const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::last_system_error());
    // The end of the file is no error: the count is then smaller than the buffer, and a caller
    // that needs every byte must compare the two.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

FileSystemSeam& file_system_seam() { return *g_seam.load(std::memory_order_acquire); }

std::expected<std::string, std::error_code> read_file_prefix(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  auto got = file_system_seam().read_at(fd, 0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), limit));
  if (!got) return std::unexpected(got.error());
  bytes.resize(*got);
  return bytes;
}

// Keeps a pointer to `seam`, which must outlive this object. Nested overrides must end in reverse
// order, since each one restores what it found.
ScopedFileSystemSeam::ScopedFileSystemSeam(FileSystemSeam& seam)
    : m_previous(g_seam.exchange(&seam, std::memory_order_acq_rel)) {}

ScopedFileSystemSeam::~ScopedFileSystemSeam() { g_seam.store(m_previous, std::memory_order_release); }

}  // namespace quorvil::storage
