// The bounded read of the fixture's files and the place of its executable: every refusal is
// the scene owner's one code.
#include "selfcheck/whole_monitor/fixture_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A failure with another message does not count, so a changed code shows up as a failed
// expectation.
bool refused(const core::Result<std::string>& read) {
  return !read && read.error().message == kSceneOwnerInvalid;
}

TEST(FixtureFilesTest, ReadsASmallRegularFileOfThisUserAndNothingElse) {
  TempDir dir;
  // The limit of 8 bytes is inclusive: eight bytes are read and nine are refused.
  write_file(dir / "exact", std::string(8, 'x'));
  write_file(dir / "over", std::string(9, 'x'));
  write_file(dir / "empty", "");
  // Points at the file that reads well by itself, so the link is the only reason to refuse it.
  fs::create_symlink(dir / "exact", dir / "link");
  fs::create_directory(dir / "folder");
  write_file(dir / "theirs", "{}");
  // Giving a file away needs root rights on common systems; without them the test stops here,
  // before any read.
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(read_owned_fixture_file(dir / "exact", 8).value_or(""), std::string(8, 'x'));
  for (const char* name : {"over", "empty", "link", "folder", "theirs", "missing"}) {
    EXPECT_TRUE(refused(read_owned_fixture_file(dir / name, 8))) << name;
  }
}

// The read takes a callback as its third argument and runs it midway, so each row changes the file
// at a moment when the first checks have already passed.
TEST(FixtureFilesTest, AChangeWhileTheFileIsReadRefusesIt) {
  TempDir dir;
  const auto path = dir / "manifest";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The contents stay far below the limit of 64 bytes, even when grown from seven to eight, so
  // size cannot be the reason for a refusal. The replacement has the very same bytes, so only the
  // file's identity gives it away.
  const Case cases[] = {
      {"grown", [&] { write_file(path, "{\"a\":1} "); }},
      {"replaced by another file", [&] {
         write_file(dir / "other", "{\"a\":1}");
         fs::rename(dir / "other", path);
       }},
      {"made a link", [&] {
         fs::rename(path, dir / "moved");
         fs::create_symlink(dir / "moved", path);
       }},
      {"given to another user", [&] { ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0); }},
  };
  for (const auto& c : cases) {
    // Removes the entry itself, also when the row before left a link there. Writing without this
    // would go through the link, and the next row would start from a link instead of a regular
    // file.
    fs::remove(path);
    write_file(path, "{\"a\":1}");
    EXPECT_TRUE(refused(read_owned_fixture_file(path, 64, c.change))) << c.name;
  }
}

class FixtureExecutableTest : public ::testing::Test {
 protected:
  // Builds the layout that is accepted: the fixture directory and the application bundle side by
  // side. The link test also calls this by hand to start each row afresh.
  void SetUp() override {
    fs::create_directory(m_dir / "root");
    fs::create_directories(macos());
    write_file(macos() / "WholeMonitorFixture", "program");
  }
  fs::path macos() const { return m_dir / "Whole Monitor Fixture.app" / "Contents" / "MacOS"; }
  fs::path root() const { return m_dir / "root"; }
  TempDir m_dir;
};

TEST_F(FixtureExecutableTest, FindsTheExecutableBesideTheFixtureDirectory) {
  const auto expected = macos() / "WholeMonitorFixture";
  // Three spellings of one directory: plain, with a slash at the end, and with a doubled slash
  // inside. All have to give the same path, without the extra slashes.
  for (const auto& given : {root().native(), root().native() + "/", m_dir.path().native() + "//root"}) {
    auto found = resolve_fixture_executable(given);
    ASSERT_TRUE(found) << given;
    EXPECT_EQ(*found, expected) << given;
  }
  // A relative name is refused, and so is the file system's root, which has no directory beside
  // it.
  for (const auto& refused_dir : {std::string("root"), std::string(), std::string("/")}) {
    EXPECT_FALSE(resolve_fixture_executable(refused_dir)) << refused_dir;
  }
}

TEST_F(FixtureExecutableTest, RefusesALinkAnywhereOnTheWayAndAFolderInItsPlace) {
  const auto program = macos() / "WholeMonitorFixture";
  struct Case {
    const char* name;
    std::function<fs::path()> arrange;
  };
  const Case cases[] = {
      {"the executable a link", [&] {
         // The link leads to the real program in the same folder, so following it would succeed;
         // the refusal is for the link itself.
         fs::rename(program, macos() / "real");
         fs::create_symlink(macos() / "real", program);
         return root();
       }},
      {"the bundle a link", [&] {
         fs::rename(m_dir / "Whole Monitor Fixture.app", m_dir / "bundle");
         fs::create_symlink(m_dir / "bundle", m_dir / "Whole Monitor Fixture.app");
         return root();
       }},
      {"the fixture directory a link", [&] {
         // The alias stands in the same parent, so the bundle is still found beside it and only
         // the link can be at fault.
         fs::create_directory_symlink(root(), m_dir / "alias");
         return m_dir / "alias";
       }},
      {"the executable a folder", [&] {
         fs::remove(program);
         fs::create_directory(program);
         return root();
       }},
  };
  for (const auto& c : cases) {
    // The rows move and replace parts of the tree, so it is rebuilt for each. The top directory
    // has to be made again first, because SetUp() creates "root" inside it and create_directory
    // makes no parents.
    TearDown();
    fs::remove_all(m_dir.path());
    fs::create_directory(m_dir.path());
    SetUp();
    EXPECT_FALSE(resolve_fixture_executable(c.arrange())) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
