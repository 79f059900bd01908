// The few file-system calls that tests need to make fail on purpose (a rename refused half-way
// through a publication, a full disk under a recording's audio file); the product always uses
// the system's.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvil::storage {

class FileSystemSeam {
 public:
  virtual ~FileSystemSeam() = default;
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Appends every byte (short and interrupted writes retried).
  virtual std::error_code write(int fd, std::string_view bytes);
  virtual std::error_code sync_data(int fd);
  // Flushes the file's data and metadata to the device (fsync, retried when interrupted).
  virtual std::error_code sync(int fd);
  // Reads what is there at `offset`, up to the buffer's size (interrupted reads retried).
  virtual std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset,
                                                              std::span<std::uint8_t> buffer);
};

FileSystemSeam& file_system_seam();

// The file's first `limit` bytes (fewer at its end), read through the seam from offset 0.
std::expected<std::string, std::error_code> read_file_prefix(int fd, std::size_t limit);

// Puts `seam` in place for its own lifetime. Not for concurrent use with other overrides.
class ScopedFileSystemSeam {
 public:
  explicit ScopedFileSystemSeam(FileSystemSeam& seam);
  ~ScopedFileSystemSeam();
  ScopedFileSystemSeam(const ScopedFileSystemSeam&) = delete;
  ScopedFileSystemSeam& operator=(const ScopedFileSystemSeam&) = delete;

 private:
  FileSystemSeam* m_previous;
};

}  // namespace quorvil::storage
