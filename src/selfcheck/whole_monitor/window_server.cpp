/*
 * Proves that a process runs one of the known server executables and can later prove that nothing
 * about it has changed. `verify_window_server_owner` collects the process start, path and file
 * identity into a `WindowServerCode`, then passes it through `verify_window_server_requirement`,
 * the same test that callers use for a re-check. Ownership is judged through `root_owner`, which
 * takes the user namespace into account.
 */
#include "selfcheck/whole_monitor/window_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/path_components.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOwnerUnavailable = "whole_monitor_overlay_owner_unavailable";
constexpr std::string_view kOwnerInvalid = "whole_monitor_overlay_owner_invalid";
constexpr std::string_view kSignatureInvalid = "whole_monitor_overlay_signature_invalid";

std::optional<std::string> executable_link(pid_t pid) {
  std::array<char, 1024> buffer{};
  const auto link = fs::path("/proc") / std::to_string(pid) / "exe";
  const auto n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // `readlink` adds no terminating zero and cuts a long target silently, so a result that fills
  // all 1024 bytes counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// uid_map maps some range onto uid 0.
bool namespace_maps_root() {
  std::ifstream map("/proc/self/uid_map");
  std::uint64_t inside = 0;
  std::uint64_t outside = 0;
  std::uint64_t count = 0;
  while (map >> inside >> outside >> count) {
    // Uids are unsigned, so a range can contain outside uid 0 only if it starts there. The initial
    // namespace maps 0 to 0 and answers true.
    if (outside == 0 && count > 0) return true;
  }
  return false;
}

std::uint32_t overflow_uid() {
  std::ifstream file("/proc/sys/kernel/overflowuid");
  // This value stays when the file cannot be opened, because the extraction then does nothing.
  std::uint32_t uid = 65534;
  file >> uid;
  return uid;
}

// A regular file of root, writable by nobody else.
bool meets_requirement(const struct stat& status) {
  return S_ISREG(status.st_mode) && root_owner(status.st_uid) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool root_owner(std::uint32_t uid) { return uid == 0 || (!namespace_maps_root() && uid == overflow_uid()); }

OverlayResult<WindowServerCode> verify_window_server_owner(pid_t pid, OverlayQueryStats& stats) {
  // The start is read before the executable's path. The requirement check compares it again, so a
  // pid that passed to another process in between is refused.
  const auto start = pid > 0 ? platform::process_start(pid) : std::nullopt;
  if (!start) return std::unexpected(with_failure(stats, kOwnerUnavailable));
  const auto path = executable_link(pid);
  if (!path || path->empty() || path->front() != '/') return std::unexpected(with_failure(stats, kOwnerInvalid));
  std::error_code error;
  const auto canonical = fs::canonical(*path, error);
  // A failed `canonical` matches no candidate, and so ends as an invalid owner.
  const auto known = std::ranges::find_if(kWindowServerExecutables, [&](std::string_view candidate) {
    return !error && core::same_components(canonical, fs::path(candidate));
  });
  // `lstat` does not follow a final symbolic link, so a link at the known path is not a regular
  // file and is refused.
  struct stat status{};
  if (known == std::end(kWindowServerExecutables) || ::lstat(std::string(*known).c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return std::unexpected(with_failure(stats, kOwnerInvalid));
  }
  WindowServerCode code{pid,          fs::path(*known), *start, static_cast<std::uint64_t>(status.st_dev),
                        status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  if (auto holds = verify_window_server_requirement(code, stats); !holds) return std::unexpected(holds.error());
  // Set only after the full requirement has held; the failures above return without setting it.
  stats.head.signature_verified = true;
  return code;
}

OverlayResult<void> verify_window_server_requirement(const WindowServerCode& code, const OverlayQueryStats& stats) {
  struct stat status{};
  const auto path = executable_link(code.pid);
  // The order matters: `status` is filled by `lstat`, so the fields are compared only after that
  // call has succeeded. Device, inode and modification time together reveal a file that was
  // replaced or rewritten under the same path. On Linux the link of a deleted executable gains a
  // suffix, so it no longer equals the path either.
  if (!path || *path != code.executable.native() || platform::process_start(code.pid) != code.start ||
      ::lstat(code.executable.c_str(), &status) != 0 || static_cast<std::uint64_t>(status.st_dev) != code.device ||
      status.st_ino != code.inode || status.st_mtim.tv_sec != code.mtime_seconds ||
      status.st_mtim.tv_nsec != code.mtime_nanoseconds || !meets_requirement(status)) {
    return std::unexpected(with_failure(stats, kSignatureInvalid));
  }
  return {};
}

}  // namespace quorvil::selfcheck
