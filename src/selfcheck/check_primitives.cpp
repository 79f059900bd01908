#include "selfcheck/check_primitives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {

std::optional<std::string> read_bounded_regular_file(const std::filesystem::path& path, std::size_t limit) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return std::nullopt;
  core::UniqueFd fd(core::open_retrying(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size < 1 || size > limit) return std::nullopt;
  // One byte more than the file holds shows that it grew; never more than limit + 1 is read.
  std::string bytes;
  bytes.resize_and_overwrite(size + 1, [&](char* data, std::size_t room) {
    std::size_t total = 0;
    while (total < room) {
      const auto got = ::read(fd.get(), data + total, room - total);
      if (got < 0 && errno == EINTR) continue;
      // A failed read leaves nothing, which no file of one byte or more matches.
      if (got < 0) return std::size_t{0};
      if (got == 0) break;
      total += static_cast<std::size_t>(got);
    }
    return total;
  });
  if (bytes.size() != size) return std::nullopt;
  return bytes;
}

FreshFileWrite write_fresh_file(const std::filesystem::path& path, std::string_view bytes) {
  core::UniqueFd fd(core::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return FreshFileWrite::Exists;
  if (core::write_all(fd.get(), bytes) || core::flush_to_disk(fd.get())) return FreshFileWrite::Failed;
  if (fd.close()) return FreshFileWrite::Failed;
  return FreshFileWrite::Written;
}

core::Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t limit) {
  auto bytes = read_bounded_regular_file(path, limit);
  if (!bytes) return check_failure("reliability_private_file_invalid");
  return std::move(*bytes);
}

core::Status write_fresh_private_file(const std::filesystem::path& path, std::string_view bytes) {
  switch (write_fresh_file(path, bytes)) {
    case FreshFileWrite::Written:
      return core::ok();
    case FreshFileWrite::Exists:
      return check_failure("reliability_fresh_file_required");
    case FreshFileWrite::Failed:
      break;
  }
  return check_failure("reliability_write_failed");
}

}  // namespace quorvil::selfcheck
