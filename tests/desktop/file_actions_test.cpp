// Opening a file or a folder: refused paths start nothing, and the opener's verdict is told
// with the user's text. A stub xdg-open first on PATH records its arguments and exits with the
// status it is given.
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
    env.set("STUB_LOG", (dir / "log").string());
  }
  std::string log() const { return fs::exists(dir / "log") ? testing::read_file(dir / "log") : ""; }

  testing::TempDir dir;
  testing::ScopedEnv env;
};

TEST_F(FileActionsTest, EachPathAndOpenerVerdictGetsItsAnswer) {
  const std::string file = (dir / "notes.txt").string();
  const std::string folder = dir.path().string();
  const std::string stub_path = (dir / "bin").string() + ":/usr/bin:/bin";
  const std::string no_stub_path = (dir / "empty").string();
  struct Case {
    std::string path;
    OpenedKind kind;
    std::string search_path;
    std::string status;
    std::string error;  // empty: opened
    bool started;
  };
  const std::string refused_by_opener =
      "macOS could not open the selected item. Check its default application and access permissions.";
  const std::vector<Case> cases = {
      {"", OpenedKind::File, stub_path, "0", "Choose an absolute local file or folder path.", false},
      {"notes.txt", OpenedKind::Folder, stub_path, "0", "Choose an absolute local file or folder path.", false},
      {(dir / "gone.txt").string(), OpenedKind::File, stub_path, "0",
       "The file or folder is missing or cannot be accessed.", false},
      {folder, OpenedKind::File, stub_path, "0", "The selected path is not a regular file.", false},
      {file, OpenedKind::Folder, stub_path, "0", "The selected path is not a folder.", false},
      {file, OpenedKind::File, stub_path, "0", "", true},
      {folder, OpenedKind::Folder, stub_path, "0", "", true},
      {file, OpenedKind::File, stub_path, "3", refused_by_opener, true},
      {folder, OpenedKind::Folder, stub_path, "1", refused_by_opener, true},
      {file, OpenedKind::File, no_stub_path, "0", "Could not start the macOS file opener.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " status " + c.status + " on " + c.search_path);
    fs::remove(dir / "log");
    env.set("PATH", c.search_path);
    env.set("STUB_STATUS", c.status);
    auto opened = open_local_item(c.path, c.kind);
    EXPECT_EQ(opened ? "" : opened.error().message, c.error);
    // The opener gets the path as its one argument, and only when the path was accepted.
    EXPECT_EQ(log(), c.started ? "1\n" + c.path + "\n" : "");
  }
}

}  // namespace
}  // namespace quorvil::desktop
