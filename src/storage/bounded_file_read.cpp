/*
 * Looks at the path, opens it, proves that the descriptor holds the very entry it looked at, and
 * then reads. The checks build on one another, so the first that fails answers with its refusal
 * and no content.
 */
#include "storage/bounded_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/file_io.h"
#include "storage/file_system_seam.h"

namespace quorvil::storage {

std::expected<std::string, BoundedReadRefusal> read_bounded_regular_file(const std::filesystem::path& path,
                                                                         std::uint64_t limit) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) return std::unexpected(BoundedReadRefusal::Missing);
  if (!S_ISREG(seen.st_mode)) return std::unexpected(BoundedReadRefusal::NotRegular);
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat opened {};
  // Device and inode must match, since the entry may be replaced between the lstat and the open.
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev ||
      opened.st_ino != seen.st_ino) {
    return std::unexpected(BoundedReadRefusal::NotRegular);
  }
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > limit) return std::unexpected(BoundedReadRefusal::TooLarge);
  // One byte more than the file holds shows that it grew.
  auto bytes = read_file_prefix(fd.get(), static_cast<std::size_t>(size) + 1);
  if (!bytes) return std::unexpected(BoundedReadRefusal::Unreadable);
  // With 10 bytes expected, 11 mean growth and 9 shrinkage; the lstat size also catches a change
  // before the open.
  if (bytes->size() != size || static_cast<std::uint64_t>(seen.st_size) != size) {
    return std::unexpected(BoundedReadRefusal::Changed);
  }
  return std::move(*bytes);
}

}  // namespace quorvil::storage
