/*
 * Reads small check files within a size limit and creates files that must not exist yet. The plain
 * versions report bare outcomes, and the overloads translate these into the codes a caller
 * supplies, with the private-file pair fixing its own codes.
 */
#include "selfcheck/check_primitives.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/file_io.h"
#include "selfcheck/check_code.h"
#include "storage/bounded_file_read.h"

namespace quorvil::selfcheck {

std::optional<std::string> read_check_file(const std::filesystem::path& path, std::size_t limit) {
  auto bytes = storage::read_bounded_regular_file(path, limit);
  // An empty file counts as unreadable, so a caller that gets a value has at least one byte.
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

FreshFileWrite write_fresh_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the existence test and the creation one step, so an existing file or link is
  // never overwritten.
  core::UniqueFd fd(core::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Exists stands for any failed open. Failed means that the file was created but not completed;
  // it stays in place, so a second attempt answers Exists.
  if (fd.get() < 0) return FreshFileWrite::Exists;
  if (core::write_all(fd.get(), bytes) || core::flush_to_disk(fd.get())) return FreshFileWrite::Failed;
  // Closing can still report a write error, so it is checked before success is claimed.
  if (fd.close()) return FreshFileWrite::Failed;
  return FreshFileWrite::Written;
}

core::Result<std::string> read_check_file(const std::filesystem::path& path, std::size_t limit,
                                          std::string_view missing_code, std::string_view invalid_code) {
  struct stat entry {};
  // lstat sees a link itself, so a dangling link is not reported as missing but goes on to the
  // read.
  if (::lstat(path.c_str(), &entry) != 0) return check_failure(missing_code);
  return read_check_file(path, limit, invalid_code);
}

core::Result<std::string> read_check_file(const std::filesystem::path& path, std::size_t limit,
                                          std::string_view invalid_code) {
  auto bytes = read_check_file(path, limit);
  if (!bytes) return check_failure(invalid_code);
  return std::move(*bytes);
}

core::Status write_fresh_file(const std::filesystem::path& path, std::string_view bytes, std::string_view exists_code,
                              std::string_view failed_code) {
  switch (write_fresh_file(path, bytes)) {
    case FreshFileWrite::Written:
      return core::ok();
    case FreshFileWrite::Exists:
      return check_failure(exists_code);
    case FreshFileWrite::Failed:
      break;
  }
  return check_failure(failed_code);
}

core::Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t limit) {
  return read_check_file(path, limit, "reliability_private_file_invalid");
}

core::Status write_fresh_private_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_fresh_file(path, bytes, "reliability_fresh_file_required", "reliability_write_failed");
}

}  // namespace quorvil::selfcheck
