#include "selfcheck/check_primitives.h"

#include <fcntl.h>

#include "core/file_io.h"
#include "selfcheck/check_code.h"
#include "storage/bounded_file_read.h"

namespace quorvil::selfcheck {

std::optional<std::string> read_check_file(const std::filesystem::path& path, std::size_t limit) {
  auto bytes = storage::read_bounded_regular_file(path, limit);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

FreshFileWrite write_fresh_file(const std::filesystem::path& path, std::string_view bytes) {
  core::UniqueFd fd(core::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return FreshFileWrite::Exists;
  if (core::write_all(fd.get(), bytes) || core::flush_to_disk(fd.get())) return FreshFileWrite::Failed;
  if (fd.close()) return FreshFileWrite::Failed;
  return FreshFileWrite::Written;
}

core::Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t limit) {
  auto bytes = read_check_file(path, limit);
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
