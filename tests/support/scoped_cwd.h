// Makes a folder the working directory for one test and puts the old one back afterwards.
#pragma once

#include <filesystem>

namespace quorvil::testing {

class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path()) {
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
  }
  ~ScopedCwd() { std::filesystem::current_path(m_previous); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path m_previous;
};

}  // namespace quorvil::testing
