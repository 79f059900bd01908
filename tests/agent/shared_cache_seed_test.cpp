// Seeding the agent server's shared cache from a prepared archive (made here with Python's
// zipfile): folders and files come out below the cache, names that would leave it and links
// are refused.
#include "agent/shared_cache_seed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;

// Writes a zip archive at `archive` with Python; `entries` is Python code adding entries to
// the ZipFile `z`.
void make_zip(const fs::path& archive, const std::string& entries) {
  // The script is written beside the archive, so this folder must exist before either of them.
  fs::create_directories(archive.parent_path());
  const fs::path script = archive.parent_path() / "make_zip.py";
  // The stream is a temporary, closed at the end of the statement, so the whole script is on disk
  // before Python reads it.
  std::ofstream(script) << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                        << entries << "\nz.close()\n";
  // A failed ASSERT leaves only this helper, not the test that called it, which is why callers
  // wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(std::system(fmt::format("/usr/bin/python3 '{}' '{}'", script.string(), archive.string()).c_str()), 0);
}

// Covers a folder entry, a compressed file whose parent folders have no entries of their own, and
// a file stored without compression, which is the default of a ZipInfo.
constexpr std::string_view kGoodEntries =
    "z.writestr('opencode/', '')\n"
    "z.writestr('opencode/node_modules/pkg/index.js', 'export default 1\\n' * 100)\n"
    "z.writestr(zipfile.ZipInfo('opencode/stored.txt'), 'plain')\n";

TEST(SharedCacheSeedTest, ArchiveIsExtractedIntoTheCache) {
  testing::TempDir dir;
  const fs::path archive = dir / "resources/opencode-cache/shared-cache-v1.2.27.zip";
  ASSERT_NO_FATAL_FAILURE(make_zip(archive, std::string(kGoodEntries)));
  testing::LogCapture logs;
  seed_shared_cache(dir / "cache", std::vector<fs::path>{dir / "resources"});
  EXPECT_EQ(testing::read_file(dir / "cache/opencode/stored.txt"), "plain");
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "export default 1\n";
  EXPECT_EQ(testing::read_file(dir / "cache/opencode/node_modules/pkg/index.js"), expected);
  // The text stops before the time taken, which varies.
  EXPECT_EQ(logs.count(fmt::format("seeded opencode shared cache from {} in ", archive.string())), 1u);
}

TEST(SharedCacheSeedTest, PresentCacheIsLeftAlone) {
  testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(
      make_zip(dir / "resources/opencode-cache/shared-cache-v1.2.27.zip", "z.writestr('extra.txt', 'x')"));
  fs::create_directories(dir / "cache");
  // An empty plain file named opencode is enough for the cache to count as present. The archive
  // itself is usable, so a missing extra.txt shows that it was not opened.
  testing::write_file(dir / "cache/opencode", "");
  seed_shared_cache(dir / "cache", std::vector<fs::path>{dir / "resources"});
  EXPECT_FALSE(fs::exists(dir / "cache/extra.txt"));
}

TEST(SharedCacheSeedTest, FirstRegularArchiveAmongTheCandidatesIsTaken) {
  testing::TempDir dir;
  // A folder bearing the archive's name is no archive and is passed over, and so is a candidate
  // that lacks it. The second then wins over the third by order alone.
  fs::create_directories(dir / "first/opencode-cache/shared-cache-v1.2.27.zip");
  ASSERT_NO_FATAL_FAILURE(make_zip(dir / "second/opencode-cache/shared-cache-v1.2.27.zip", "z.writestr('b', 'b')"));
  ASSERT_NO_FATAL_FAILURE(make_zip(dir / "third/opencode-cache/shared-cache-v1.2.27.zip", "z.writestr('c', 'c')"));
  EXPECT_EQ(find_shared_cache_archive({dir / "none", dir / "first", dir / "second", dir / "third"}),
            dir / "second/opencode-cache/shared-cache-v1.2.27.zip");
  testing::LogCapture logs;
  // Without any archive the seeding only logs a line and returns.
  seed_shared_cache(dir / "cache", std::vector<fs::path>{dir / "none"});
  EXPECT_TRUE(
      logs.contains("no bundled opencode cache seed (shared-cache-v1.2.27.zip); first boot will download deps"));
}

TEST(SharedCacheSeedTest, EntriesThatWouldLeaveTheCacheAreRefused) {
  struct Case {
    std::string name;
    std::string entries;
  };
  // In each case a good entry comes first, to show that extraction goes in order and keeps what it
  // wrote before the refusal. The mode 0o120777 in the upper half of the attributes marks the last
  // entry as a Unix symbolic link.
  const std::vector<Case> cases = {
      {"parent", "z.writestr('ok.txt', 'ok')\nz.writestr('../escaped.txt', 'x')"},
      {"absolute", "z.writestr('ok.txt', 'ok')\ni = zipfile.ZipInfo('x'); i.filename = '/abs.txt'; z.writestr(i, 'x')"},
      {"link",
       "z.writestr('ok.txt', 'ok')\ni = zipfile.ZipInfo('lnk'); i.create_system = 3; "
       "i.external_attr = (0o120777 << 16); z.writestr(i, '/etc')"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path archive = dir / "seed.zip";
    ASSERT_NO_FATAL_FAILURE(make_zip(archive, c.entries));
    // The root lies one level down, so '../escaped.txt' would land in dir/cache, where the test
    // can look for it.
    auto extracted = extract_shared_cache(archive, dir / "cache/root");
    ASSERT_FALSE(extracted) << c.name;
    EXPECT_TRUE(extracted.error().message.starts_with("refused entry")) << c.name << ": " << extracted.error().message;
    EXPECT_EQ(testing::read_file(dir / "cache/root/ok.txt"), "ok") << c.name << ": what came before stays";
    EXPECT_FALSE(fs::exists(dir / "cache/escaped.txt")) << c.name;
    // symlink_status looks at the link itself; a plain exists would follow it to /etc.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "cache/root/lnk"))) << c.name;
  }
}

// The entry's name is harmless here. It is the link already in the cache that would carry the file
// outside, so checking names alone is not enough.
TEST(SharedCacheSeedTest, LinkInTheWayIsRefused) {
  testing::TempDir dir;
  fs::create_directories(dir / "cache");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "cache/opencode");
  const fs::path archive = dir / "seed.zip";
  ASSERT_NO_FATAL_FAILURE(make_zip(archive, "z.writestr('opencode/x.txt', 'x')"));
  EXPECT_FALSE(extract_shared_cache(archive, dir / "cache"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere/x.txt"));
}

TEST(SharedCacheSeedTest, DamagedArchiveIsRefused) {
  testing::TempDir dir;
  testing::write_file(dir / "seed.zip", "not a zip at all, long enough to be looked at");
  // Extraction reports this as an error of its own, apart from the "refused entry" errors for bad
  // names.
  auto extracted = extract_shared_cache(dir / "seed.zip", dir / "cache");
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().message, "not a zip archive");
}

}  // namespace
}  // namespace quorvil::agent
