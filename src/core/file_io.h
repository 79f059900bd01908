// The system calls every file replacement is made of: an owned descriptor, a write that
// survives short writes and interruptions, and the flushes of a file and of a folder.
// Errors are the system's error numbers (std::generic_category).
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace quorvil::core {

// The calling thread's errno as an error code.
std::error_code last_system_error();

// Closes the descriptor when it goes out of scope; close() reports the close's own error.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  ~UniqueFd() { (void)close(); }
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  std::error_code close();

 private:
  int m_fd;
};

// open(2) retried on EINTR.
UniqueFd open_retrying(const std::filesystem::path& path, int flags, int mode = 0);

// A file with no name in the temporary folder ($TMPDIR, else /tmp): it goes with its last
// descriptor. A negative descriptor when none could be made (errno tells why).
UniqueFd open_unnamed_temporary_file();

// Writes every byte, retrying short and interrupted writes.
std::error_code write_all(int fd, std::string_view bytes);

// Flushes the file's data and metadata to the storage device.
std::error_code flush_to_disk(int fd);

// Flushes a folder, so that a rename or creation in it reaches the disk.
std::error_code flush_folder(const std::filesystem::path& folder);

}  // namespace quorvil::core
