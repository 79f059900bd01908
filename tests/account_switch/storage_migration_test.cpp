/*
 * Builds small storage roots on disk, runs the account migration on them and compares the folder
 * contents and the log with what should have moved. make() and entries() work under one "root"
 * folder in the test's own directory. Two steps are covered: renaming a plain "u42" folder to its
 * salted name, and moving loose legacy entries into the account's folder. Several tests migrate a
 * second time to show what is then left alone.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "account_switch/storage_migration.h"
#include "storage/account_scope.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"

namespace quorvil::account_switch {
namespace {

namespace fs = std::filesystem;

class StorageMigrationTest : public sessions::StoreTest {
 protected:
  // With `file` set, creates the parent folders and a one-byte file; otherwise the path itself
  // becomes a folder. make("u42/meeting") gives two nested folders.
  fs::path make(const std::string& relative, bool file = false) {
    const fs::path path = dir() / "root" / relative;
    fs::create_directories(file ? path.parent_path() : path);
    if (file) std::ofstream(path) << "x";
    return path;
  }
  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    // A directory iterator has no fixed order, so names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path root_path() const { return dir() / "root"; }
  testing::LogCapture logs;
};

TEST_F(StorageMigrationTest, ThePlainFolderGetsTheSaltedNameUnlessItExists) {
  const std::string salted = storage::account_scope_for_user(42);
  make("u42/meeting");
  migrate_account_storage(42, {root_path()});
  EXPECT_EQ(entries(root_path()), std::vector<std::string>{salted});
  EXPECT_TRUE(logs.contains("account migration: re-keyed 1 plain scope dir(s) to salted-hash names"));
  make("u42/other");
  migrate_account_storage(42, {root_path()});
  auto both = std::vector<std::string>{salted, "u42"};
  // The salted name is computed, so which of the two sorts first isn't known here.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(entries(root_path()), both);
  // "other" stays in u42: the two folders are not merged once the salted one exists.
  EXPECT_EQ(entries(root_path() / salted), std::vector<std::string>{"meeting"});
}

TEST_F(StorageMigrationTest, LegacyEntriesAreAdoptedOnceAndNothingIsOverwritten) {
  make("transcript.json", true);
  make("2024-05-01_101500");
  make(".shared-cache");
  const std::string salted = storage::account_scope_for_user(5);
  migrate_account_storage(5, {root_path(), dir() / "missing"});
  // Two entries move, the file and the dated folder, which is the 2 in the log line. The dot
  // folder stays in the root.
  EXPECT_EQ(entries(root_path()), (std::vector<std::string>{".shared-cache", salted}));
  EXPECT_EQ(entries(root_path() / salted), (std::vector<std::string>{"2024-05-01_101500", "transcript.json"}));
  EXPECT_TRUE(logs.contains("account migration: adopted 2 legacy entries into " + salted));
  EXPECT_FALSE(logs.contains("missing"));
  // A root in the per-account layout is left alone, even with new loose entries.
  make("late.json", true);
  migrate_account_storage(5, {root_path()});
  EXPECT_TRUE(fs::exists(root_path() / "late.json"));
}

TEST_F(StorageMigrationTest, AnAccountLikeNameMeansTheLayoutIsCurrent) {
  make("transcript.json", true);
  make("uabc");
  // "uabc" isn't the folder of user 5, yet its presence is enough for 0 entries to be adopted.
  EXPECT_EQ(adopt_legacy_entries(root_path(), storage::account_scope_for_user(5)).value(), 0u);
  EXPECT_TRUE(fs::exists(root_path() / "transcript.json"));
  // The form is "u" and at least one lowercase hex digit: "u" has none, "uA1" has a capital,
  // "u12g" has a letter past f.
  for (const char* name : {"u0", "uabc", "u0123456789abcdef"}) EXPECT_TRUE(is_account_folder_like(name)) << name;
  for (const char* name : {"u", "uA1", "x12", "u12g", ".shared-cache"}) EXPECT_FALSE(is_account_folder_like(name)) << name;
}

TEST_F(StorageMigrationTest, UserZeroOnlyReKeysNothing) {
  make("transcript.json", true);
  migrate_account_storage(0, {root_path()});
  EXPECT_EQ(entries(root_path()), std::vector<std::string>{"transcript.json"});
}

TEST_F(StorageMigrationTest, AnUnreadableRootIsReportedAndTheOthersStillMigrate) {
  make("transcript.json", true);
  std::ofstream(dir() / "not-a-folder") << "x";
  // The bad root comes first, so the second migrates only if the failure doesn't end the loop.
  migrate_account_storage(5, {dir() / "not-a-folder", root_path()});
  EXPECT_TRUE(logs.contains("account migration: failed adopting legacy data under " + (dir() / "not-a-folder").string()));
  EXPECT_TRUE(fs::exists(root_path() / storage::account_scope_for_user(5) / "transcript.json"));
}

}  // namespace
}  // namespace quorvil::account_switch
