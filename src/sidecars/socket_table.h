// Who holds a listening TCP socket, read without a child process: the kernel's socket
// diagnostics (else its tables /proc/self/net/tcp and tcp6) give the inodes of the sockets
// listening on a port, and one process's open files (/proc/<pid>/fd) show whether it holds
// one of them.
// Only a positive answer is certain; callers that need the full list of listeners ask lsof.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/runtime.h"

namespace quorvil::sidecars {

// The inodes of the sockets in LISTEN state on local `port` in one table of the form of
// /proc/net/tcp or /proc/net/tcp6 (a heading line, then one socket a line). None when a line
// is not of that form: the table is then not to be trusted.
std::optional<std::vector<std::uint64_t>> parse_listening_inodes(std::string_view table, std::uint16_t port);

// True when the process holds a socket listening on TCP `port` in this program's network;
// false when it does not, or when that cannot be read.
bool process_holds_listener(std::uint32_t pid, std::uint16_t port);

// The same, read on the blocking pool.
core::Task<bool> process_listens_on(std::uint32_t pid, std::uint16_t port);

}  // namespace quorvil::sidecars
