// A private folder for one benchmark run: the program's data and artifacts folders point into
// it (and its meetings folder, for the benchmarks that ask), and it goes when the run ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace quorvil::bench {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvil-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    ::setenv("XDG_DATA_HOME", (m_path / "xdg").c_str(), 1);
    ::setenv("QUORVIL_ARTIFACTS_DIR", (m_path / "artifacts").c_str(), 1);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // The meetings folder lies in the scratch folder too.
  void use_own_sessions_dir() const { ::setenv("QUORVIL_SESSIONS_DIR", (m_path / "sessions").c_str(), 1); }

 private:
  std::filesystem::path m_path;
};

}  // namespace quorvil::bench
