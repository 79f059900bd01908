// A marked UI-check root run as the guarded stages run in it: its own home, data and sessions
// folders, the working directory there, the account signed in and its fixture meeting's folder
// made. Everything goes back (signed out, environment and working directory restored) after.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

class CheckStageRoot {
 public:
  CheckStageRoot(storage::UserId account, std::string meeting)
      : m_root(std::filesystem::canonical(m_dir.path()) / "root"), m_account(account), m_meeting(std::move(meeting)) {
    std::filesystem::create_directories(m_root / "home");
    std::filesystem::create_directories(m_root / "data");
    write_file(m_root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
    m_env.set("HOME", (m_root / "home").string())
        .set("XDG_DATA_HOME", (m_root / "data").string())
        .set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    m_cwd.emplace(m_root);
    storage::set_active_account_scope(account);
    std::filesystem::create_directories(fixture());
  }
  ~CheckStageRoot() { storage::set_active_account_scope(std::nullopt); }
  CheckStageRoot(const CheckStageRoot&) = delete;
  CheckStageRoot& operator=(const CheckStageRoot&) = delete;

  // The root's canonical path; its parent is a scratch folder of the test's own.
  const std::filesystem::path& root() const { return m_root; }
  const std::string& meeting() const { return m_meeting; }
  std::filesystem::path fixture() const {
    return m_root / "sessions" / storage::account_scope_for_user(m_account) / m_meeting;
  }
  ScopedEnv& env() { return m_env; }

 private:
  TempDir m_dir;
  std::filesystem::path m_root;
  storage::UserId m_account;
  std::string m_meeting;
  ScopedEnv m_env;
  std::optional<ScopedCwd> m_cwd;
};

}  // namespace quorvil::testing
