// The paths a user names in a chat message, the file the filesystem guard reads them from,
// and the resolution that makes a path comparable with the agent's roots.
#include "agent/user_path_grants.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/guard_paths.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
using Grants = std::vector<std::string>;

TEST(UserPathGrantsTest, PathsNamedInAMessage) {
  struct Case {
    std::string message;
    Grants grants;
  };
  // Quotes let a path contain spaces; otherwise it ends at the first space and loses closing
  // punctuation, also the full-width kind. A bare root such as "/" or "C:\" grants nothing, and a
  // repeated path is listed once. A slash in the middle of a word starts no path, so "key:/tmp/no"
  // gives none, while a single letter before the colon counts as a drive.
  const std::vector<Case> cases = {
      {"Open /Users/me/a.txt.", {"/Users/me/a.txt"}},
      {"See 'Users/x'", {}},
      {"see '/Users/me/My Files/a b.txt'", {"/Users/me/My Files/a b.txt"}},
      {"fetch https://example.com/a/b and a/b/c", {}},
      {"(/tmp/x)", {"/tmp/x"}},
      {"/", {}},
      {"/ and more", {}},
      {"/.", {}},
      {"C:\\Work\\plan.docx", {"C:\\Work\\plan.docx"}},
      {"C:\\ only", {}},
      {"/tmp/a and /tmp/a again", {"/tmp/a"}},
      {"first /tmp/one\nsecond \"/tmp/two words\"\u3002", {"/tmp/one", "/tmp/two words"}},
      {"unicode /tmp/\u6587\u4EF6\uFF0C", {"/tmp/\u6587\u4EF6"}},
      {"the file at D:/data/x.csv, please", {"D:/data/x.csv"}},
      {"x:/a:/b a/D:\\c", {"x:/a:/b"}},
      {"a|/tmp/piped", {"/tmp/piped"}},
      {"key:/tmp/no", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_user_path_grants(c.message), c.grants) << c.message;
  }
}

TEST(UserPathGrantsTest, PublishingReplacesTheListAndTheFile) {
  testing::TempDir home;
  const fs::path file = home / "agent/user-path-grants.json";
  // The agent folder does not exist yet in the fresh directory, so publishing has to create it.
  publish_user_path_grants({"/tmp/a", "C:\\b"}, file);
  // The single backslash of C:\b is escaped in the JSON text.
  EXPECT_EQ(testing::read_file(file), R"(["/tmp/a","C:\\b"])");
  EXPECT_EQ(current_user_path_grants(), (Grants{"/tmp/a", "C:\\b"}));
  publish_user_path_grants({}, file);
  // An empty list is written out as such; the file is neither removed nor left with the earlier
  // paths.
  EXPECT_EQ(testing::read_file(file), "[]");
  EXPECT_TRUE(current_user_path_grants().empty());
}

TEST(GuardPathsTest, Resolution) {
  testing::TempDir dir;
  // The temporary directory may itself lie behind a symbolic link, so the expected paths are built
  // from its canonical form.
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "real/inner");
  fs::create_directory_symlink(root / "real", root / "link");
  fs::create_symlink(root / "missing-target", root / "dangling");
  struct Case {
    std::string path;
    std::optional<std::string> resolved;
  };
  // A last part that does not exist is kept behind its resolved parent: link/new.txt becomes
  // real/new.txt. A trailing "*" is dropped and "." disappears. A "..", a link whose target is
  // missing, a relative path and an empty one give no result.
  const std::vector<Case> cases = {
      {(root / "link/new.txt").string(), (root / "real/new.txt").string()},
      {(root / "link/inner/*").string(), (root / "real/inner").string()},
      {(root / "real/a/b/../c").string(), std::nullopt},
      {(root / "real/./inner/x").string(), (root / "real/inner/x").string()},
      {(root / "dangling/x").string(), std::nullopt},
      {(root / "dangling").string(), std::nullopt},
      {"relative/path", std::nullopt},
      {"", std::nullopt},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_guard_path(c.path), c.resolved) << c.path;
  }
}

TEST(GuardPathsTest, WindowsKeys) {
  // Slashes become backslashes, letters turn lower case beyond ASCII too, and the end is trimmed.
  // Only one trailing "\*" goes, so "a\*\*" keeps its first star, and "**" or a lone "*" is left
  // as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:/Work/Projects/*", "c:\\work\\projects"},
      {"C:\\Work\\", "c:\\work"},
      {"\\*", ""},
      {"*", "*"},
      {"\\\\/", ""},
      {"D:\\\u00C4RGER", "d:\\\u00E4rger"},
      {"a/**", "a\\**"},
      {"a\\*\\*", "a\\*"},
  };
  for (const auto& [path, key] : cases) {
    EXPECT_EQ(windows_path_key(path), key) << path;
  }
}

}  // namespace
}  // namespace quorvil::agent
