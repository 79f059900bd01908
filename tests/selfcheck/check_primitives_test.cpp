// The checks' file steps: the bounded read at its limit and past it, the entries it refuses, and
// a fresh file that never replaces what is there.
#include "selfcheck/check_primitives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/sha256.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

class CheckPrimitivesTest : public ::testing::Test {
 protected:
  testing::TempDir root{testing::memory_backed_parent()};
};

TEST_F(CheckPrimitivesTest, AFileIsReadUpToItsLimitAndEveryOtherEntryIsRefused) {
  testing::write_file(root / "limit", std::string(1024, 'a'));
  testing::write_file(root / "over", std::string(1025, 'a'));
  testing::write_file(root / "empty", "");
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "limit", root / "link");
  fs::create_symlink(root / "gone", root / "dangling");
  auto read = read_private_file(root / "limit", 1024);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, std::string(1024, 'a'));
  for (const char* name : {"over", "empty", "folder", "link", "dangling", "missing"}) {
    auto refused = read_private_file(root / name, 1024);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message, "reliability_private_file_invalid") << name;
  }
  // A fifo is no regular file: refused before it is opened, so nothing waits for a writer.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_private_file(root / "fifo", 1024));
  EXPECT_TRUE(fs::exists(root / "over"));
}

TEST_F(CheckPrimitivesTest, AFreshFileIsCreatedPrivateAndNeverOverAnExistingEntry) {
  ASSERT_TRUE(write_fresh_private_file(root / "new", "bytes"));
  EXPECT_EQ(testing::read_file(root / "new"), "bytes");
  EXPECT_EQ(fs::status(root / "new").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(root / "elsewhere", root / "dangling");
  for (const char* name : {"new", "dangling"}) {
    auto refused = write_fresh_private_file(root / name, "other");
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message, "reliability_fresh_file_required") << name;
  }
  EXPECT_EQ(testing::read_file(root / "new"), "bytes");
  EXPECT_FALSE(fs::exists(root / "elsewhere"));
  EXPECT_TRUE(fs::is_symlink(root / "dangling"));
}

TEST(Sha256HexTest, TheEmptyMessagesDigestIsItsKnownText) {
  EXPECT_EQ(core::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace quorvil::selfcheck
