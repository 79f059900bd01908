// The program's own files are private from their creation and earlier ones are narrowed once,
// while what it makes or starts for the desktop keeps the person's mask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <fmt/format.h>

#include "core/file_mask.h"
#include "core/private_tree.h"
#include "core/process.h"
#include "support/temp_dir.h"

namespace quorvil::core {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 07777;
  return status.st_mode & 07777;
}

// Each case runs in a process of its own (the test program run again for it): the mask is the
// whole process's. `body` makes its files in a folder of its own, removed before the exit.
template <typename Body>
void in_own_process(mode_t person, Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::umask(person);
        adopt_private_file_mask();
        {
          testing::TempDir dir;
          body(dir);
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FileMask, TheProgramsFilesArePrivateAndThePersonsMaskIsKeptForTheDesktop) {
  for (const mode_t person : {mode_t{022}, mode_t{002}, mode_t{077}}) {
    SCOPED_TRACE(person);
    in_own_process(person, [&](const testing::TempDir& dir) {
      EXPECT_EQ(person_file_mask(), person);
      EXPECT_EQ(person_file_mode(), 0666 & ~person);
      EXPECT_EQ(person_folder_mode(), 0777 & ~person);
      // A second adoption changes nothing: the person's mask is the first one.
      adopt_private_file_mask();
      EXPECT_EQ(person_file_mask(), person);

      // The program's own writes: a file asked 0666 is 0600, a folder asked 0777 is 0700.
      const auto file = dir / fmt::format("own-{:o}", person);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      ASSERT_GE(fd, 0);
      ::close(fd);
      EXPECT_EQ(mode_of(file), 0600u);
      const auto folder = dir / fmt::format("own-folder-{:o}", person);
      ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
      EXPECT_EQ(mode_of(folder), 0700u);

      // The desktop's folders get the person's mode, each missing one.
      const auto desktop = dir / fmt::format("desktop-{:o}", person) / "share" / "applications";
      ASSERT_FALSE(create_person_folders(desktop));
      EXPECT_EQ(mode_of(desktop), 0777 & ~person);
      EXPECT_EQ(mode_of(desktop.parent_path()), 0777 & ~person);

      // A program the desktop opens runs under the person's mask, its arguments untouched.
      auto run = run_process(
          {.argv = with_person_mask({"/bin/sh", "-c", "umask; printf '%s|' \"$@\"", "x", "a b", "$(id)", "'"}),
           .pipe_stdout = true},
          std::chrono::seconds(120));
      ASSERT_TRUE(run) << run.error().message;
      EXPECT_EQ(run->out, fmt::format("{:04o}\na b|$(id)|'|", person));
    });
  }
}

TEST(PrivateTree, NarrowsFoldersAndFilesWithoutFollowingLinks) {
  testing::TempDir dir;
  const auto root = dir / "support";
  const auto meeting = root / "sessions" / "m1";
  std::filesystem::create_directories(meeting / "data");
  testing::write_file(meeting / "transcript.md", "words");
  testing::write_file(meeting / "data" / "summary.json", "{}");
  testing::write_file(meeting / "run.sh", "exit 0");
  testing::write_file(root / "private", "kept");
  const auto outside = dir / "outside";
  testing::write_file(outside, "not ours");
  std::filesystem::create_directories(dir / "outside-folder");
  std::filesystem::create_symlink(outside, meeting / "link");
  std::filesystem::create_symlink(dir / "outside-folder", meeting / "folder-link");
  for (const auto& path : {root, root / "sessions", meeting, meeting / "data", dir / "outside-folder"}) {
    ::chmod(path.c_str(), 0755);
  }
  for (const auto& path : {meeting / "transcript.md", meeting / "data" / "summary.json", outside}) {
    ::chmod(path.c_str(), 0644);
  }
  ::chmod((meeting / "run.sh").c_str(), 0775);
  ::chmod((root / "private").c_str(), 0600);

  const auto tally = narrow_tree_to_owner(root);
  EXPECT_EQ(tally.failed, 0u);
  EXPECT_EQ(tally.narrowed, 7u);
  struct Expected {
    std::filesystem::path path;
    mode_t mode;
  };
  for (const auto& [path, mode] : std::initializer_list<Expected>{{root, 0700},
                                                                  {root / "sessions", 0700},
                                                                  {meeting, 0700},
                                                                  {meeting / "data", 0700},
                                                                  {meeting / "transcript.md", 0600},
                                                                  {meeting / "data" / "summary.json", 0600},
                                                                  {meeting / "run.sh", 0700},
                                                                  {root / "private", 0600},
                                                                  // What a link points at is not the program's.
                                                                  {outside, 0644},
                                                                  {dir / "outside-folder", 0755}}) {
    EXPECT_EQ(mode_of(path), mode) << path;
  }
  // A second pass finds nothing to narrow; a missing root and a root that is a link narrow
  // nothing.
  EXPECT_EQ(narrow_tree_to_owner(root).narrowed, 0u);
  EXPECT_EQ(narrow_tree_to_owner(dir / "missing").narrowed, 0u);
  std::filesystem::create_symlink(dir / "outside-folder", dir / "root-link");
  EXPECT_EQ(narrow_tree_to_owner(dir / "root-link").narrowed, 0u);
  EXPECT_EQ(mode_of(dir / "outside-folder"), 0755u);
}

}  // namespace
}  // namespace quorvil::core
