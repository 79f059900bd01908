// The few file-system calls of the file replacement that tests need to make fail on purpose
// (a rename refused half-way through a publication); the product always uses the system's.
#pragma once

#include <filesystem>
#include <system_error>

namespace quorvil::sessions {

class FileSystemSeam {
 public:
  virtual ~FileSystemSeam() = default;
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
};

FileSystemSeam& file_system_seam();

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

}  // namespace quorvil::sessions
