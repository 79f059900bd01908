// What the agent benchmarks share: a free loopback port for the agent server, and a scratch
// data root (the program's data, artifact and XDG folders and the working directory) that is
// removed afterwards.
#pragma once

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/api_keys_config.h"

namespace quorvil::bench {

namespace fs = std::filesystem;

inline std::uint16_t unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

class StartScratch {
 public:
  StartScratch() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-agent-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    ::setenv("XDG_DATA_HOME", (m_path / "xdg").c_str(), 1);
    ::setenv("QUORVIL_DATA_DIR", (m_path / "data").c_str(), 1);
    ::setenv("QUORVIL_ARTIFACTS_DIR", (m_path / "artifacts").c_str(), 1);
    ::unsetenv("QUORVIL_SESSIONS_DIR");
    quorvil::app::override_api_keys_toml_path(m_path / "api_keys.toml");
    fs::create_directories(m_path / "work");
    m_previous = fs::current_path();
    fs::current_path(m_path / "work");
  }
  ~StartScratch() {
    fs::current_path(m_previous);
    quorvil::app::override_api_keys_toml_path(std::nullopt);
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }

  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
  fs::path m_previous;
};

}  // namespace quorvil::bench
