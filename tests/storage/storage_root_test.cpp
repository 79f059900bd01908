/*
 * Checks where session data lives on disk: which folder the environment selects, how an account
 * scope extends that folder into session paths, and how the install salt file is read, created or
 * replaced. The first tests set environment variables and compare the resulting paths, then let
 * resolve_sessions_root and ensure_writable_dir work on real folders inside a TempDir. The
 * ScopeTest cases start from a StorageRoot, set the active account, and check that
 * ensure_scoped_storage_root pins the root so that a later change of account no longer moves it.
 * The salt tests call load_install_salt on files in different states and look at both the returned
 * text and what is left on disk.
 */
#include "storage/storage_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "storage/install_salt.h"
#include "storage/storage_error.h"
#include "support/store_fixture.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// One row of the environment table. A nullopt leaves the variable unset, which differs from an
// empty string: the row with "" expects an empty sessions path, not the data folder.
struct RootCase {
  const char* label;
  std::optional<std::string> sessions_dir;
  std::optional<std::string> data_dir;
  std::string expected_sessions;  // "<xdg>" stands for the XDG data home
  std::string expected_user;
};

TEST(StorageRootTest, CandidateRootsFromTheEnvironment) {
  const std::string xdg = "/xdg/data";
  // The two results are chosen separately. With the sessions dir "/s/root" and the data dir "/d",
  // the sessions root is "/s/root" while the user folder is still "/d/user", so the sessions
  // variable has no say over user data.
  const std::vector<RootCase> cases = {
      {"sessions dir wins, taken unchanged", "/s/root", "/d", "/s/root", "/d/user"},
      {"relative sessions dir stays relative", "rel/sessions", std::nullopt, "rel/sessions",
       "<xdg>/Quorvil/user"},
      {"an empty value still counts as set", "", std::nullopt, "", "<xdg>/Quorvil/user"},
      {"not UTF-8 counts as unset", std::string("/bad\xff"), "/d", "/d/sessions", "/d/user"},
      {"data dir gets sessions and user", std::nullopt, "/d", "/d/sessions", "/d/user"},
      {"neither: the data folder", std::nullopt, std::nullopt, "<xdg>/Quorvil/sessions", "<xdg>/Quorvil/user"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, with all three variables set below, so a row depends neither on the
    // row before it nor on the environment the tests are started in.
    ScopedEnv env;
    env.set("XDG_DATA_HOME", xdg).set("QUORVIL_SESSIONS_DIR", c.sessions_dir).set("QUORVIL_DATA_DIR", c.data_dir);
    auto expand = [&](std::string text) {
      // The marker is five characters long and counts only at the start of the text:
      // "<xdg>/Quorvil/user" becomes "/xdg/data/Quorvil/user". Other texts, the empty one
      // included, pass through unchanged.
      if (text.rfind("<xdg>", 0) == 0) text = xdg + text.substr(5);
      return fs::path(text);
    };
    EXPECT_EQ(configured_sessions_root(), expand(c.expected_sessions)) << c.label;
    EXPECT_EQ(user_data_dir(), expand(c.expected_user)) << c.label;
  }
}

TEST(StorageRootTest, HomeWithoutXdgGivesTheLocalShareFolder) {
  ScopedEnv env;
  // The other variables are cleared as well, since any of them would be taken before HOME and hide
  // the .local/share default.
  env.set("XDG_DATA_HOME", std::nullopt).set("HOME", "/home/someone").set("QUORVIL_SESSIONS_DIR", std::nullopt)
      .set("QUORVIL_DATA_DIR", std::nullopt);
  EXPECT_EQ(configured_sessions_root(), fs::path("/home/someone/.local/share/Quorvil/sessions"));
  // The salt sits beside the sessions folder, not inside it.
  EXPECT_EQ(install_salt_path(), fs::path("/home/someone/.local/share/Quorvil/scope.salt"));
}

// Runs `body` with the working directory set to `folder`, and puts the old one back.
template <class F>
void in_directory(const fs::path& folder, F body) {
  // The working directory belongs to the whole process, so it must be restored before another test
  // uses relative paths. A failed ASSERT inside the body returns from the lambda only, so the
  // restoring line below still runs.
  fs::path previous = fs::current_path();
  fs::current_path(folder);
  body();
  fs::current_path(previous);
}

TEST(StorageRootTest, ResolveUsesTheCandidateOrFallsBackUnderTheWorkingDirectory) {
  TempDir dir;
  ScopedEnv env;
  env.set("QUORVIL_SESSIONS_DIR", (dir / "store").string());
  EXPECT_EQ(resolve_sessions_root(), StorageRoot::active_account(dir / "store"));
  EXPECT_TRUE(fs::is_directory(dir / "store"));
  // is_empty throws when the folder does not exist, so this also depends on the folder having been
  // created.
  EXPECT_TRUE(fs::is_empty(dir / "store")) << "no probe folder is left behind";

  // A plain file where the folder should be.
  testing::write_file(dir / "blocked", "not a folder");
  env.set("QUORVIL_SESSIONS_DIR", (dir / "blocked").string());
  // The fallback is made under the working directory, so the call runs inside the temporary folder
  // to keep .quorvil out of the folder the tests were started from. The expected root is built
  // from the absolute dir, although the fallback is found through the working directory.
  in_directory(dir.path(), [&] {
    EXPECT_EQ(resolve_sessions_root(), StorageRoot::active_account(dir / ".quorvil" / "sessions"));
  });
  EXPECT_TRUE(fs::is_directory(dir / ".quorvil" / "sessions"));
}

TEST(StorageRootTest, EnsureWritableDirKeepsARelativePathRelative) {
  TempDir dir;
  in_directory(dir.path(), [&] {
    auto proved = ensure_writable_dir("a/b");
    ASSERT_TRUE(proved) << proved.error().message();
    // The path comes back as it was passed in, not made absolute, even though the folder was
    // really created.
    EXPECT_EQ(*proved, fs::path("a/b"));
  });
  EXPECT_TRUE(fs::is_empty(dir / "a" / "b"));
  testing::write_file(dir / "file", "x");
  // The parent is a plain file, so no folder can be made below it and the call must return an Io
  // error.
  auto refused = ensure_writable_dir(dir / "file" / "sub");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SessionStorageError::Kind::Io);
}

TEST(StorageRootTest, PlainPathComponents) {
  struct Case {
    std::string text;
    bool plain;
  };
  // Only the exact names "." and ".." are refused for their dots; "..." and ".hidden" pass. A
  // backslash is refused just like a slash. The entry with a NUL byte needs its explicit length of
  // 3, because a string built from the bare literal would end at "a".
  const std::vector<Case> cases = {
      {"", false},           {".", false},       {"..", false},      {"a/b", false},
      {"a\\b", false},       {"/", false},       {"../x", false},    {std::string("a\0b", 3), false},
      {"...", true},         {"2024-05-01_101500", true},            {"with space", true},
      {"a.b.c", true},       {"Ünïcode", true},  {".hidden", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_path_component(c.text), c.plain) << "'" << c.text << "'";
}

TEST(StorageRootTest, ErrorTexts) {
  EXPECT_EQ(SessionStorageError::not_signed_in().message(), "not signed in: no active account scope");
  EXPECT_EQ(SessionStorageError::invalid_path("Invalid session ID").message(), "Invalid path: Invalid session ID");
  EXPECT_EQ(SessionStorageError::session_not_found("m1").message(), "Session not found: m1");
  EXPECT_EQ(SessionStorageError::backup_not_found("b").message(), "Backup not found: b");
  EXPECT_EQ(SessionStorageError::json("bad").message(), "JSON error: bad");
  // The code belongs to the generic category, so the text after the prefix is the system's own
  // wording for that error, as Linux spells it.
  EXPECT_EQ(SessionStorageError::io(std::make_error_code(std::errc::no_such_file_or_directory)).message(),
            "IO error: No such file or directory");
  EXPECT_EQ(SessionStorageError::not_signed_in().debug_name(), "NotSignedIn");
}

using ScopeTest = sessions::StoreTest;

TEST_F(ScopeTest, ScopeIdsForUsers) {
  // User 0 has a scope of its own that does not fit the ten-digit shape below, so it cannot equal
  // the scope of a user that does.
  EXPECT_EQ(account_scope_for_user(0), "u0");
  const std::regex shape("u[0-9a-f]{10}");
  for (UserId user : {UserId{1}, UserId{42}, UserId{-7}, std::numeric_limits<UserId>::max()}) {
    std::string scope = account_scope_for_user(user);
    EXPECT_TRUE(std::regex_match(scope, shape)) << user << " -> " << scope;
    EXPECT_EQ(scope, account_scope_for_user(user)) << "stable for " << user;
  }
  // The sign has to take part in the scope; dropping it would put users 1 and -1 in the same
  // folder.
  EXPECT_NE(account_scope_for_user(1), account_scope_for_user(-1));
  EXPECT_NE(account_scope_for_user(1), account_scope_for_user(2));
}

// Without an account the path helpers still answer while the scoped calls refuse. session_dir_path
// places the session under __unscoped__, but scoped_sessions_root_or_unscoped gives the bare root
// without that folder.
TEST_F(ScopeTest, NoActiveAccount) {
  StorageRoot r = StorageRoot::active_account("/r");
  EXPECT_EQ(session_dir_path(r, "m1"), fs::path("/r/__unscoped__/m1"));
  EXPECT_EQ(scoped_sessions_root_or_unscoped(r), fs::path("/r"));
  auto scoped = scoped_storage_root(r);
  ASSERT_FALSE(scoped);
  EXPECT_EQ(scoped.error().kind(), SessionStorageError::Kind::NotSignedIn);
  EXPECT_EQ(ensure_scoped_storage_root(r).error().kind(), SessionStorageError::Kind::NotSignedIn);
}

TEST_F(ScopeTest, ActiveAccountPaths) {
  set_active_account_scope(42);
  EXPECT_EQ(active_account_scope(), UserId{42});
  StorageRoot r = root();
  fs::path account = account_folder(42);
  EXPECT_EQ(session_dir_path(r, "m1"), account / "m1");
  EXPECT_EQ(session_data_dir(r, "m1"), account / "m1" / "data");
  EXPECT_EQ(todos_json_path(r, "m1"), account / "m1" / "data" / "todos.json");
  EXPECT_EQ(scoped_sessions_root_or_unscoped(r), account);
  // The checked variant reports a session id that would climb out of the account folder as an
  // error instead of building a path from it.
  EXPECT_EQ(checked_session_dir_path(r, "../m1").error().message(), "Invalid path: Invalid session ID");

  auto resolved = ensure_scoped_storage_root(r);
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_EQ(resolved->root, StorageRoot::account(42, account));
  EXPECT_EQ(resolved->expected_scope, UserId{42});
  EXPECT_FALSE(fs::exists(account)) << "pinning a root creates nothing";

  // An Account root keeps its own account whatever is active.
  set_active_account_scope(7);
  // The active account is 7 by now, so the 42 in both checks can only come from the pinned root.
  EXPECT_EQ(session_dir_path(resolved->root, "m1"), account / "m1");
  EXPECT_EQ(ensure_scoped_storage_root(resolved->root)->expected_scope, UserId{42});
}

TEST_F(ScopeTest, FixedRootsAndLinkedFolders) {
  set_active_account_scope(42);
  StorageRoot fixed = StorageRoot::fixed("/x");
  // A fixed root adds no account folder, although account 42 is active, and it pins with no
  // expected scope.
  EXPECT_EQ(session_dir_path(fixed, "m1"), fs::path("/x/m1"));
  auto resolved = ensure_scoped_storage_root(fixed);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->root, StorageRoot::fixed("/x"));
  EXPECT_EQ(resolved->expected_scope, std::nullopt);

  fs::create_directory(dir() / "real");
  fs::create_directory_symlink(dir() / "real", dir() / "link");
  // Pinning follows the link, so the root names the real folder and two spellings of one folder
  // end up equal.
  EXPECT_EQ(ensure_scoped_storage_root(StorageRoot::fixed(dir() / "link"))->root.path(), dir() / "real");

  in_directory(dir(), [&] {
    // A folder that does not exist is no error here; the relative path is made absolute against
    // the working directory. Only the empty path below is refused.
    EXPECT_EQ(ensure_scoped_storage_root(StorageRoot::fixed("not-there"))->root.path(), dir() / "not-there");
    auto empty = ensure_scoped_storage_root(StorageRoot::fixed(""));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "IO error: cannot make an empty path absolute");
  });
}

TEST(InstallSaltTest, ReadsKeepsOrReplacesTheSaltFile) {
  TempDir dir;
  fs::path file = dir / "Quorvil" / "scope.salt";
  const std::regex fresh("[0-9a-f]{32}");

  // Missing: made, stored and read back on the next launch.
  std::string made = load_install_salt(file);
  EXPECT_TRUE(std::regex_match(made, fresh)) << made;
  EXPECT_EQ(testing::read_file(file), made);
  // The second call must return the stored salt; making a new one would change what depends on it
  // at each launch.
  EXPECT_EQ(load_install_salt(file), made);

  // Upper-case digits with a line break are accepted as they are.
  testing::write_file(file, "0123456789ABCDEF0123456789ABCDEF\n");
  // The line break is not part of the returned salt, and the letters keep their case.
  EXPECT_EQ(load_install_salt(file), "0123456789ABCDEF0123456789ABCDEF");

  // A hyphenated UUID is malformed and replaced.
  testing::write_file(file, "123e4567-e89b-12d3-a456-426614174000");
  // The UUID has 32 hex digits, but its four hyphens make it 36 characters long, so it does not
  // pass as a salt.
  std::string replaced = load_install_salt(file);
  EXPECT_TRUE(std::regex_match(replaced, fresh));
  EXPECT_EQ(testing::read_file(file), replaced);
}

TEST(InstallSaltTest, AnUnreadableSaltIsNeverReplaced) {
  TempDir dir;
  // Something that exists but cannot be read as a file.
  fs::create_directories(dir / "scope.salt" / "inside");
  // A folder stands where the file should be. The loader returns the fallback constant and must
  // leave the folder and its contents alone, which the next check confirms.
  EXPECT_EQ(load_install_salt(dir / "scope.salt"), kFallbackInstallSalt);
  EXPECT_TRUE(fs::is_directory(dir / "scope.salt" / "inside"));
  EXPECT_EQ(kFallbackInstallSalt.size(), 21u);

  // A salt that cannot be stored falls back as well.
  testing::write_file(dir / "plain-file", "x");
  // The parent is a plain file, so a new salt could not be written, and an unsaved random one
  // would differ at the next launch.
  EXPECT_EQ(load_install_salt(dir / "plain-file" / "scope.salt"), kFallbackInstallSalt);
}

}  // namespace
}  // namespace quorvil::storage
