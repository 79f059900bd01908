// A private meeting store for one test: a temporary folder as the data folder (so the install
// salt and the artifacts folder stay inside it), an ActiveAccount root under it, and the
// active account scope put back to none afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::sessions {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    m_env.set("XDG_DATA_HOME", (m_dir.path() / "xdg").string())
        .set("QUORVIL_ARTIFACTS_DIR", (m_dir.path() / "artifacts").string());
    std::filesystem::create_directories(m_dir.path() / "sessions");
    storage::set_active_account_scope(std::nullopt);
  }
  ~StoreTest() override { storage::set_active_account_scope(std::nullopt); }

  const std::filesystem::path& dir() const { return m_dir.path(); }
  storage::StorageRoot root() const { return storage::StorageRoot::active_account(m_dir.path() / "sessions"); }
  // The account folder of `user` under root().
  std::filesystem::path account_folder(storage::UserId user) const {
    return m_dir.path() / "sessions" / storage::account_scope_for_user(user);
  }

 private:
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

}  // namespace quorvil::sessions
