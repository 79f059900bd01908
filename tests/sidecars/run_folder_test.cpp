// The temporary folder of a sidecar's run: private, gone with its owner, and the folders that
// runs of ended programs left behind removed at the next start, never one still held.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "sidecars/run_folder.h"
#include "support/temp_dir.h"

namespace quorvil::sidecars {
namespace {

namespace fs = std::filesystem;

TEST(RunFolderTest, AFreshPrivateFolderGoneWithItsOwner) {
  testing::TempDir dir;
  fs::path made;
  {
    auto run = make_run_folder(dir.path());
    ASSERT_TRUE(run) << run.error().message;
    made = run->path();
    EXPECT_EQ(made.parent_path(), dir.path());
    EXPECT_TRUE(made.filename().string().starts_with("run-")) << made;
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    testing::write_file(made / ".unpacked.so", "library");
    auto second = make_run_folder(dir.path());
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_NE(second->path(), made);
    // The folder of a run that still lasts is never taken for a left one.
    EXPECT_TRUE(fs::exists(made / ".unpacked.so"));
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  auto missing = make_run_folder(dir.path() / "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            fmt::format("no temporary folder in {}: No such file or directory", (dir.path() / "gone").string()));
}

TEST(RunFolderTest, TheNextStartRemovesOnlyTheFoldersOfEndedRuns) {
  testing::TempDir dir;
  const fs::path parent = dir.path() / "tmp";
  // What a run of a program that was killed leaves: its folder with the file nobody holds now.
  testing::write_file(parent / "run-left/.held", "");
  testing::write_file(parent / "run-left/.unpacked.so", "library");
  // A folder another program is making (its file not there yet), a folder that is not a run's,
  // and a link named like a run's to a folder that looks left.
  fs::create_directories(parent / "run-being-made");
  testing::write_file(parent / "other/.held", "");
  testing::write_file(dir.path() / "elsewhere/.held", "");
  fs::create_directory_symlink(dir.path() / "elsewhere", parent / "run-link");
  auto held = make_run_folder(parent);
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_FALSE(fs::exists(parent / "run-left"));

  auto next = make_run_folder(parent);
  ASSERT_TRUE(next) << next.error().message;
  for (const fs::path& kept : {held->path(), next->path(), parent / "run-being-made", parent / "other/.held",
                               parent / "run-link", dir.path() / "elsewhere/.held"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  }
}

}  // namespace
}  // namespace quorvil::sidecars
