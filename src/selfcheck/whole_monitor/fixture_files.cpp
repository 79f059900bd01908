/*
 * Reads a fixture file so that its bytes belong to one unchanged file, and finds the executable
 * beside the fixture directory. A read looks at the path, opens it, checks that the descriptor is
 * the file just seen, reads it, then looks at descriptor and path again. Each look closes a gap
 * the one before leaves open, so their order matters. Nothing is kept between calls, and the
 * refusals share one code whatever the cause.
 */
#include "selfcheck/whole_monitor/fixture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/file_io.h"
#include "core/path_components.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_file(const struct stat& a, const struct stat& b) {
  return static_cast<std::uint32_t>(a.st_dev) == static_cast<std::uint32_t>(b.st_dev) && a.st_ino == b.st_ino;
}

// Every fact the read compares: place, type, owner, size and both times.
bool unchanged(const struct stat& a, const struct stat& b) {
  // The change time is compared beside the modification time because a writer can set the latter
  // back, while the former moves on with every such change.
  return same_file(a, b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_uid == b.st_uid &&
         a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

// Needs `before` to have passed the caller's checks: a size of at least 1 and within `limit`,
// which bounds the buffer allocated here.
core::Result<std::string> read_open_file(int fd, const struct stat& before, std::size_t limit,
                                         const std::function<void()>& after_read) {
  struct stat opened{};
  // The path may have been swapped between the caller's lstat and the open, so the descriptor must
  // prove to be the same file before a byte is read.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size != before.st_size ||
      !same_file(opened, before) || opened.st_uid != ::geteuid()) {
    return check_failure(kSceneOwnerInvalid);
  }
  // One byte more than the size seen: a file that grew since is read past it. (A buffer of the
  // limit's size would clear 32 MiB for every read of the executable.)
  std::string bytes(static_cast<std::size_t>(before.st_size) + 1, '\0');
  std::size_t got = 0;
  // A read may return less than asked, so it repeats until the end of the file or a full buffer.
  // With 100 bytes seen the buffer holds 101: a result of 100 passes, 99 means the file shrank and
  // 101 that it grew.
  while (got < bytes.size()) {
    const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return check_failure(kSceneOwnerInvalid);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != static_cast<std::size_t>(before.st_size) || got > limit) return check_failure(kSceneOwnerInvalid);
  bytes.resize(got);
  if (after_read) after_read();
  struct stat read_through{};
  if (::fstat(fd, &read_through) != 0 || !unchanged(read_through, opened)) return check_failure(kSceneOwnerInvalid);
  return bytes;
}

// lstat judges only the last component, so a link higher up is left to the canonical check.
bool plain_entry(const fs::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode) && core::canonical_as_given(path);
}

}  // namespace

// Works on the text alone and never touches the disk: "/a/b/" gives "/a" and "/a" gives "/". A
// ".." is kept as an ordinary name, so "/a/b/.." gives "/a/b"; callers that need the real parent
// must pass a canonical path.
std::optional<std::filesystem::path> fixture_parent(const std::filesystem::path& fixture_dir) {
  // Empty and "." components (a trailing or doubled "/") count as none.
  std::vector<fs::path> names;
  for (const auto& component : fixture_dir.relative_path()) {
    if (!component.empty() && component != ".") names.push_back(component);
  }
  if (!fixture_dir.is_absolute() || names.empty()) return std::nullopt;
  fs::path parent = "/";
  for (std::size_t i = 0; i + 1 < names.size(); ++i) parent /= names[i];
  return parent;
}

core::Result<std::string> read_owned_fixture_file(const std::filesystem::path& path, std::size_t limit,
                                                  const std::function<void()>& after_read) {
  struct stat before{};
  // The size is checked to be positive before the cast to unsigned, where a negative one would
  // turn huge.
  if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < 1 ||
      static_cast<std::uint64_t>(before.st_size) > limit) {
    return check_failure(kSceneOwnerInvalid);
  }
  core::UniqueFd fd(core::open_retrying(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return check_failure(kSceneOwnerInvalid);
  auto bytes = read_open_file(fd.get(), before, limit, after_read);
  if (!bytes) return bytes;
  struct stat after{};
  struct stat opened{};
  // The descriptor alone would not notice a new file renamed over the path, so the path is looked
  // at once more and must match both the open file and the first look.
  if (::lstat(path.c_str(), &after) != 0 || ::fstat(fd.get(), &opened) != 0 || S_ISLNK(after.st_mode) ||
      !unchanged(after, opened) || !unchanged(after, before)) {
    return check_failure(kSceneOwnerInvalid);
  }
  return bytes;
}

core::Result<std::filesystem::path> resolve_fixture_executable(const std::filesystem::path& fixture_dir) {
  const auto text = fixture_dir.native();
  if (text.empty() || text.front() != '/' || !core::canonical_as_given(fixture_dir)) {
    return check_failure(kSceneOwnerInvalid);
  }
  auto parent = fixture_parent(fixture_dir);
  if (!parent || !core::canonical_as_given(*parent)) return check_failure(kSceneOwnerInvalid);
  auto path = *parent;
  // Checked after each component is added, so a link at any level is refused and not just one at
  // the end.
  for (const auto component : kFixtureExecutablePath) {
    path /= component;
    if (!plain_entry(path)) return check_failure(kSceneOwnerInvalid);
  }
  struct stat status{};
  // plain_entry lets directories through, so the end of the path still has to prove a regular
  // file.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return check_failure(kSceneOwnerInvalid);
  return path;
}

}  // namespace quorvil::selfcheck
