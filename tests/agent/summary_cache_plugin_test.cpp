// Installing the summary cache plug-in into an agent home: rewritten only when it differs,
// refused over anything but a regular file.
#include "agent/summary_cache_plugin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kServer = "https://server.example";

struct timespec modified(const fs::path& file) {
  struct stat info {};
  // A failed stat is recorded without stopping the test, and the zeroed info then gives a time of
  // 0, which cannot pass for 1000.
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mtim;
}

TEST(SummaryCachePluginTest, EqualCopyIsLeftAloneChangedCopyIsRewritten) {
  testing::TempDir home;
  const fs::path file = home / ".config/opencode/plugin/quorvil-summary-cache.js";
  fs::create_directories(file.parent_path());
  const std::string text = summary_cache_plugin_text(kServer);
  ASSERT_TRUE(text.starts_with("const PRODUCT_SERVER = \"https://server.example\"\n")) << text.substr(0, 80);
  testing::write_file(file, text);
  // An old time, so that a rewrite would show.
  const struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  // The array holds the access time first and the modification time second. This has to follow
  // write_file, since writing would set the modification time to the present again.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);

  ASSERT_TRUE(install_summary_cache_plugin(home.path(), kServer));
  EXPECT_EQ(modified(file).tv_sec, 1000);

  std::string changed = text;
  // One byte changes while the length stays the same, so comparing sizes alone would leave the
  // changed copy in place.
  changed.back() = ' ';
  testing::write_file(file, changed);
  ASSERT_TRUE(install_summary_cache_plugin(home.path(), kServer));
  EXPECT_EQ(testing::read_file(file), text);
}

TEST(SummaryCachePluginTest, LinkOrFolderInItsPlaceIsRefused) {
  testing::TempDir home;
  const fs::path file = home / ".config/opencode/plugin/quorvil-summary-cache.js";
  fs::create_directories(file.parent_path());
  // The link leads to a file with exactly the right text, so its refusal cannot come from a
  // difference in content.
  testing::write_file(home / "elsewhere.js", summary_cache_plugin_text(kServer));
  fs::create_symlink(home / "elsewhere.js", file);
  auto linked = install_summary_cache_plugin(home.path(), kServer);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, "Unsafe plugin path");
  // Removes the link and not its target, which frees the name for the folder.
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_FALSE(install_summary_cache_plugin(home.path(), kServer));
}

// The home exists but .config/opencode/plugin beneath it does not, unlike in the tests above,
// which create it first.
TEST(SummaryCachePluginTest, MissingPluginFolderFails) {
  testing::TempDir home;
  EXPECT_FALSE(install_summary_cache_plugin(home.path(), kServer));
}

}  // namespace
}  // namespace quorvil::agent
