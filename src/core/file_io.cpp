#include "core/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/environment.h"

namespace quorvil::core {

std::error_code last_system_error() { return std::error_code(errno, std::generic_category()); }

UniqueFd open_unnamed_temporary_file() {
  const auto configured = environment_variable("TMPDIR");
  const std::filesystem::path folder = configured && !configured->empty() ? *configured : "/tmp";
  UniqueFd fd = open_retrying(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd.get() >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string pattern = (folder / "quorvil-XXXXXX").string();
  fd = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() >= 0) ::unlink(pattern.c_str());
  return fd;
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    (void)close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

std::error_code UniqueFd::close() {
  int fd = std::exchange(m_fd, -1);
  if (fd >= 0 && ::close(fd) != 0) return last_system_error();
  return {};
}

UniqueFd open_retrying(const std::filesystem::path& path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_system_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code flush_to_disk(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_system_error();
  }
  return {};
}

std::error_code flush_folder(const std::filesystem::path& folder) {
  UniqueFd dir = open_retrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.get() < 0) return last_system_error();
  if (auto ec = flush_to_disk(dir.get())) return ec;
  return dir.close();
}

}  // namespace quorvil::core
