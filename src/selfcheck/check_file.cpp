#include "selfcheck/check_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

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

// The lock a writer holds on its temporary file from before the file has its name until after
// the rename; the kernel drops it when the writer ends, however it ends.
bool lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The temporary file, locked and named: created unnamed, locked, then linked in under its name,
// which fails when the name is taken. Where the file system has no unnamed files it is created
// by name and locked at once. On failure the answer is the errno of the failed call.
std::expected<core::UniqueFd, int> create_temporary(const fs::path& folder, const fs::path& temporary) {
  core::UniqueFd fd = core::open_retrying(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd.get() >= 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (!lock(fd.get())) return std::unexpected(errno);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return std::unexpected(errno);
    }
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR) return std::unexpected(errno);
  fd = core::open_retrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd.get() < 0 || !lock(fd.get())) return std::unexpected(errno);
  return fd;
}

// A temporary file whose lock is free was left by a writer that is no longer running: removed,
// with its lock held so that no other writer removes it too. One that is not a regular file, or
// whose writer runs, stays. Answers whether the name is free.
bool remove_stale(const fs::path& temporary) {
  core::UniqueFd held = core::open_retrying(temporary, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (held.get() < 0) return errno == ENOENT;
  struct stat opened {};
  if (!lock(held.get()) || ::fstat(held.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  struct stat named {};
  if (::lstat(temporary.c_str(), &named) != 0) return errno == ENOENT;
  // Replaced since it was opened: the new one is another writer's.
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return false;
  return ::unlink(temporary.c_str()) == 0;
}

}  // namespace

core::Status write_check_file(const fs::path& target, std::string_view bytes) {
  if (!target_acceptable(target)) return check_failure("report_path_invalid");
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const fs::path temporary = folder / ("." + target.filename().native() + ".new");
  auto created = create_temporary(folder, temporary);
  if (!created && created.error() == EEXIST && remove_stale(temporary)) created = create_temporary(folder, temporary);
  if (!created) return write_failed();
  core::UniqueFd fd = std::move(*created);
  if (::fchmod(fd.get(), 0600) != 0 || core::write_all(fd.get(), bytes) || core::flush_to_disk(fd.get())) {
    return write_failed();
  }
  // Renamed while still locked: until it is gone from its name it is this writer's.
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return write_failed();
  if (fd.close()) return write_failed();
  if (core::flush_folder(folder)) return write_failed();
  return core::ok();
}

}  // namespace quorvil::selfcheck
