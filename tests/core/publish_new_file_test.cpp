/*
 * Runs file publishing against one temporary folder whose contents build up through the test. A
 * copy must match its source in bytes and mode, a taken name must be refused, and a failing writer
 * must leave no trace. The entry count near the end relies on every earlier step, so a file added
 * to the folder changes the expected number.
 */
#include "core/publish_new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "support/temp_dir.h"

namespace quorvil::core {
namespace {

namespace fs = std::filesystem;

std::size_t publish_folder_entries(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(PublishNewFileTest, PublishesWholeFilesAndNeverReplaces) {
  testing::TempDir dir;
  auto source = dir / "source.txt";
  testing::write_file(source, std::string(20000, 'x') + "end");
  ::chmod(source.c_str(), 0640);
  auto copy = dir / "copy.txt";
  ASSERT_FALSE(publish_file_copy(source, copy));
  EXPECT_EQ(testing::read_file(copy), testing::read_file(source));
  struct stat status{};
  ASSERT_EQ(::stat(copy.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // Whatever lies at the target stays: a file, a dangling link, a folder.
  testing::write_file(dir / "taken.txt", "mine");
  fs::create_symlink(dir / "nowhere", dir / "link.txt");
  fs::create_directory(dir / "folder");
  for (const char* name : {"taken.txt", "link.txt", "folder", "copy.txt"}) {
    EXPECT_EQ(publish_file_copy(source, dir / name), std::errc::file_exists) << name;
  }
  EXPECT_EQ(testing::read_file(dir / "taken.txt"), "mine");
  // Creating the file through the dangling link would have made its target appear here.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  // A writer that fails leaves nothing behind.
  auto failed = publish_new_file(dir / "broken.txt", std::nullopt,
                                 [](int) { return std::make_error_code(std::errc::io_error); });
  EXPECT_EQ(failed, std::errc::io_error);
  EXPECT_FALSE(fs::exists(dir / "broken.txt"));
  // The five are source.txt, copy.txt, taken.txt, link.txt and folder; the iterator lists the
  // dangling link too, as it does not follow it.
  EXPECT_EQ(publish_folder_entries(dir.path()), 5u) << "no temporary file is left";
  EXPECT_EQ(publish_file_copy(dir / "missing.txt", dir / "x.txt"), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace quorvil::core
