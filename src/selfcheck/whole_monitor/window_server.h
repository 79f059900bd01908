// The window server whose cursor the fixture capture lets through is the X server of the
// display: the process at the other end of the display connection's Unix socket, running one
// of the two known server executables, a file of root that only root may change. In a user
// namespace that maps no uid 0, root's files show as the overflow uid, which then counts as
// root (weaker: the namespace's owner could be anyone outside).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/processes/launch_stamp.h"
#include "selfcheck/whole_monitor/overlay_query.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kWindowServerExecutables[] = {"/usr/bin/Xvfb", "/usr/lib/xorg/Xorg"};

// The server process and its executable as they were proven: a re-check finds all of it as it was.
struct WindowServerCode {
  pid_t pid = 0;
  std::filesystem::path executable;
  platform::ProcessStart start;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;
  bool operator==(const WindowServerCode&) const = default;
};

// `pid` runs a known server executable that meets the requirement; sets `signatureVerified`.
// Codes: "whole_monitor_overlay_owner_unavailable" (no such process), "..._owner_invalid",
// "whole_monitor_overlay_signature_invalid".
OverlayResult<WindowServerCode> verify_window_server_owner(pid_t pid, OverlayQueryStats& stats);

// The same process, path and file, and the file still meets the requirement. Code:
// "whole_monitor_overlay_signature_invalid".
OverlayResult<void> verify_window_server_requirement(const WindowServerCode& code, const OverlayQueryStats& stats);

// Whether `uid` stands for root in this process's user namespace.
bool root_owner(std::uint32_t uid);

}  // namespace quorvil::selfcheck
