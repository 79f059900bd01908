#include "core/private_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/file_io.h"

namespace quorvil::core {
namespace {

// Each level holds two descriptors open; deeper folders than this are not the program's.
constexpr int kMaxDepth = 64;

// `fd` is an open folder or regular file; its group's and others' bits go.
void narrow(int fd, const struct stat& status, NarrowedTree& tally) {
  const mode_t bits = status.st_mode & 07777;
  if ((bits & 077) == 0) return;
  if (::fchmod(fd, bits & ~mode_t{077}) == 0) ++tally.narrowed;
  else ++tally.failed;
}

// Walks the folder open at `folder` (which this call owns), each entry opened relative to it
// with O_NOFOLLOW so that no link is followed and no entry is swapped between check and change.
void walk(UniqueFd folder, int depth, NarrowedTree& tally) {
  if (depth > kMaxDepth) {
    ++tally.failed;
    return;
  }
  const int dup = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) {
    ++tally.failed;
    return;
  }
  DIR* listing = ::fdopendir(dup);
  if (!listing) {
    ::close(dup);
    ++tally.failed;
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    UniqueFd child(::openat(folder.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (child.get() < 0) {
      // A link (ELOOP) is left as it is; anything else could not be reached.
      if (errno != ELOOP && errno != ENXIO) ++tally.failed;
      continue;
    }
    struct stat status {};
    if (::fstat(child.get(), &status) != 0) {
      ++tally.failed;
      continue;
    }
    if (S_ISREG(status.st_mode)) {
      narrow(child.get(), status, tally);
    } else if (S_ISDIR(status.st_mode)) {
      narrow(child.get(), status, tally);
      walk(std::move(child), depth + 1, tally);
    }
  }
  ::closedir(listing);
}

}  // namespace

NarrowedTree narrow_tree_to_owner(const std::filesystem::path& root) {
  NarrowedTree tally;
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) ++tally.failed;
    return tally;
  }
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) {
    ++tally.failed;
    return tally;
  }
  narrow(folder.get(), status, tally);
  walk(std::move(folder), 0, tally);
  return tally;
}

}  // namespace quorvil::core
