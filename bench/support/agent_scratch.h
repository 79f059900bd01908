// A private data root for the agent benchmarks: the data, artifact and XDG folders point into
// a fresh temporary folder, which is also the working directory, and the API keys file lies in
// it. Everything is put back and removed at the end.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvil::bench {

class AgentScratch {
 public:
  explicit AgentScratch(const std::string& name);
  ~AgentScratch();
  AgentScratch(const AgentScratch&) = delete;
  AgentScratch& operator=(const AgentScratch&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
  std::filesystem::path m_previous;
};

// A loopback port nothing listens on at the moment of asking.
std::uint16_t unused_loopback_port();

}  // namespace quorvil::bench
