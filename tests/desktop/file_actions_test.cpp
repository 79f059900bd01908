// Opening a file or a folder: refused paths start nothing, and the opener's verdict is told
// with the user's text. A stub xdg-open first on PATH records its arguments.
#include "desktop/file_actions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::desktop {
namespace {

namespace fs = std::filesystem;

class FileActionsTest : public ::testing::Test {
 protected:
  FileActionsTest() {
    fs::create_directory(dir / "bin");
    testing::write_file(dir / "bin" / "xdg-open",
                        "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"$STUB_LOG\"\nexit \"${STUB_STATUS:-0}\"\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    testing::write_file(dir / "notes.txt", "x");
    env.set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    env.set("STUB_LOG", (dir / "log").string());
  }
  std::string log() const { return fs::exists(dir / "log") ? testing::read_file(dir / "log") : ""; }

  testing::TempDir dir;
  testing::ScopedEnv env;
};

TEST_F(FileActionsTest, RefusedPathsStartNothing) {
  const std::string file = (dir / "notes.txt").string();
  const std::string folder = dir.path().string();
  const std::vector<std::tuple<std::string, OpenedKind, std::string>> cases = {
      {"", OpenedKind::File, "Choose an absolute local file or folder path."},
      {"notes.txt", OpenedKind::Folder, "Choose an absolute local file or folder path."},
      {(dir / "gone.txt").string(), OpenedKind::File, "The file or folder is missing or cannot be accessed."},
      {folder, OpenedKind::File, "The selected path is not a regular file."},
      {file, OpenedKind::Folder, "The selected path is not a folder."},
  };
  for (const auto& [path, kind, error] : cases) {
    SCOPED_TRACE(path);
    auto opened = open_local_item(path, kind);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, error);
  }
  EXPECT_EQ(log(), "");
}

TEST_F(FileActionsTest, TheOpenerGetsThePathAloneAndItsVerdictIsTold) {
  const std::string file = (dir / "notes.txt").string();
  EXPECT_TRUE(open_local_item(file, OpenedKind::File));
  EXPECT_TRUE(open_local_item(dir.path().string(), OpenedKind::Folder));
  EXPECT_EQ(log(), "1\n" + file + "\n1\n" + dir.path().string() + "\n");

  env.set("STUB_STATUS", "3");
  auto refused = open_local_item(file, OpenedKind::File);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "macOS could not open the selected item. Check its default application and access permissions.");

  env.set("PATH", (dir / "empty").string());
  auto unstarted = open_local_item(file, OpenedKind::File);
  ASSERT_FALSE(unstarted);
  EXPECT_EQ(unstarted.error().message, "Could not start the macOS file opener.");
}

}  // namespace
}  // namespace quorvil::desktop
