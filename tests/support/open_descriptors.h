// The descriptors a process holds, as /proc shows them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvil::testing {

// Each open descriptor of `pid` with what it refers to: a path, "socket:[inode]", "pipe:[inode]".
std::map<int, std::string> open_descriptors(pid_t pid);

// Whether this process's descriptor `fd` is marked close-on-exec.
bool closes_on_exec(int fd);

// This process's TCP sockets with `port` at one end, as each one's close-on-exec mark: those
// whose own end it is (a listener, the connections it accepted) and those that reach it (its
// clients).
struct PortSockets {
  std::vector<bool> own;
  std::vector<bool> reaching;
};
PortSockets sockets_on_port(std::uint16_t port);

}  // namespace quorvil::testing
