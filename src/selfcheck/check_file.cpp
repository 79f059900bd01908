#include "selfcheck/check_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/file_io.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

std::unexpected<core::Error> write_failed() { return check_failure("report_write_failed"); }

// A missing target is fine; one that is there must be a regular file, seen without following
// a final link.
bool target_acceptable(const fs::path& target) {
  struct stat followed {};
  if (::stat(target.c_str(), &followed) != 0) return errno == ENOENT && ::lstat(target.c_str(), &followed) != 0;
  struct stat own {};
  return ::lstat(target.c_str(), &own) == 0 && S_ISREG(own.st_mode);
}

}  // namespace

core::Status write_check_file(const fs::path& target, std::string_view bytes) {
  if (!target_acceptable(target)) return check_failure("report_path_invalid");
  const fs::path folder = target.parent_path();
  const fs::path temporary = folder / ("." + target.filename().native() + ".new");
  // The temporary file stays behind on failure: a later write must not take it for its own.
  core::UniqueFd fd = core::open_retrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd.get() < 0) return write_failed();
  if (::fchmod(fd.get(), 0600) != 0 || core::write_all(fd.get(), bytes) || core::flush_to_disk(fd.get())) {
    return write_failed();
  }
  if (fd.close()) return write_failed();
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return write_failed();
  if (core::flush_folder(folder.empty() ? fs::path(".") : folder)) return write_failed();
  return core::ok();
}

}  // namespace quorvil::selfcheck
