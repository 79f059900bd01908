/*
 * Sets the close-on-exec flag on the descriptors from 3 up, in one kernel call or, failing that,
 * by walking the process's own descriptor listing.
 */
#include "core/close_on_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <string_view>

namespace quorvil::core {

Status mark_descriptors_close_on_exec() {
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return ok();
  return mark_listed_descriptors_close_on_exec();
}

Status mark_listed_descriptors_close_on_exec() {
  const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return fail("the open descriptors cannot be listed");
  // From here closing the folder also closes `listing`; only when fdopendir fails must it be
  // closed by hand.
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listing), &::closedir);
  if (!folder) {
    ::close(listing);
    return fail("the open descriptors cannot be listed");
  }
  bool marked = true;
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::string_view name(entry->d_name);
    int fd = -1;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (error != std::errc{} || end != name.data() + name.size()) continue;  // "." and ".."
    // The listing's own descriptor was opened with the flag and goes away with the folder.
    if (fd <= STDERR_FILENO || fd == listing) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;  // closed since it was listed, or marked
    // fcntl stands before `marked` so that one failure does not short-circuit the descriptors
    // after it.
    marked = ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0 && marked;
  }
  if (!marked) return fail("a descriptor could not be marked close-on-exec");
  return ok();
}

}  // namespace quorvil::core
