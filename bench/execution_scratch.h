// What the to-do execution benchmarks share: the process's own processor time, a file written
// whole, and a scratch folder holding the program's folders and working directory.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "process_cpu.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "support/temp_dir.h"

namespace quorvil::bench {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::abort();
  std::fclose(file);
}

// The program's folders below a scratch folder (data, artifacts, XDG data, temporary files, the
// working directory), the key file's place and the local account; put back when it ends.
class ExecutionScratch {
 public:
  ExecutionScratch() : m_root(fs::canonical(m_dir.path())) {
    if (const char* tmpdir = std::getenv("TMPDIR")) m_tmpdir = tmpdir;
    ::setenv("QUORVIL_DATA_DIR", (m_root / "data").c_str(), 1);
    ::setenv("QUORVIL_ARTIFACTS_DIR", (m_root / "artifacts").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
    ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    ::unsetenv("QUORVIL_SESSIONS_DIR");
    ::setenv("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").c_str(), 1);
    fs::create_directories(m_root / "tmp");
    fs::create_directories(m_root / "work");
    m_previous = fs::current_path();
    fs::current_path(m_root / "work");
    settings::override_api_keys_toml_path(m_root / "api_keys.toml");
    storage::set_active_account_scope(0);
  }
  ~ExecutionScratch() {
    // The next repetition's scratch folder goes where this one was made.
    if (m_tmpdir) {
      ::setenv("TMPDIR", m_tmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::current_path(m_previous);
    settings::override_api_keys_toml_path(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
  }
  const fs::path& root() const { return m_root; }

 private:
  testing::TempDir m_dir;
  fs::path m_root;
  fs::path m_previous;
  std::optional<std::string> m_tmpdir;
};

}  // namespace quorvil::bench
