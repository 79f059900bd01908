// The running processes that serve a port: those whose command line runs a program with
// "--port <port>" as two of its arguments, in this process's network namespace (a port names
// nothing across namespaces).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quorvil::testing {

// The command line of the process at `proc_entry` as /proc holds it, arguments ended by NUL; empty when the
// process ended meanwhile or cannot be read.
inline std::string process_command_line(const std::filesystem::path& proc_entry) {
  std::string text;
  const int fd = ::open((proc_entry / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// The process ids (as /proc names them) whose command line holds `program` and the arguments
// "--port" and `port`. A process that ends while the list is made is left out, and so is one
// not seen to run in this process's network namespace: from inside a user namespace, the
// namespaces of the processes outside it cannot be read.
inline std::vector<std::string> processes_on_port(std::uint16_t port, std::string_view program) {
  const std::string wanted = fmt::format("--port{}{}{}", '\0', port, '\0');
  std::error_code ec;
  const auto own_network = std::filesystem::read_symlink("/proc/self/ns/net", ec);  // empty: unread
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string line = process_command_line(entry.path());
    if (line.find(program) == std::string::npos || line.find(wanted) == std::string::npos) continue;
    std::error_code unread;
    const auto network = std::filesystem::read_symlink(entry.path() / "ns/net", unread);
    if (!own_network.empty() && (unread || network != own_network)) continue;
    found.push_back(entry.path().filename().string());
  }
  return found;
}

}  // namespace quorvil::testing
