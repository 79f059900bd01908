// Files copied in a file manager, read from the clipboard of a private X server: xclip holds
// the clipboard with one target, as a file manager's copy or a text editor's does, and the
// command answers the local files it names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "desktop/file_pickers.h"
#include "support/clipboard_owner.h"
#include "support/gtk_host.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::desktop {
namespace {

using core::Json;

class ClipboardFilePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::GtkHost::get();
    if (!host) GTEST_SKIP();
    ASSERT_TRUE(core::find_program("xclip")) << "xclip is missing: scripts/install-deps installs it";
  }

  testing::GtkHost* host = nullptr;
  testing::TempDir dir;
};

TEST_F(ClipboardFilePathsTest, TheCommandAnswersTheCopiedLocalFiles) {
  const std::vector<std::tuple<std::string, std::string, Json>> cases = {
      {"text/uri-list", "file:///home/ada/plan.docx\r\nhttps://example.test/page\r\nfile:///tmp/Q3%20notes.txt\r\n",
       Json::array({"/home/ada/plan.docx", "/tmp/Q3 notes.txt"})},
      {"x-special/gnome-copied-files", "copy\nfile:///home/ada/budget.xlsx\nhttps://example.test/x\nfile:///home/ada/a%C3%A9.md",
       Json::array({"/home/ada/budget.xlsx", "/home/ada/a\u00e9.md"})},
      // A file address naming another machine is no local file, whatever its path says.
      {"text/uri-list", "file://otherhost/etc/passwd\r\nfile://localhost/home/ada/plan.docx\r\n",
       Json::array({"/home/ada/plan.docx"})},
      {"UTF8_STRING", "file:///home/ada/plan.docx", Json::array()},
  };
  for (const auto& [target, content, expected] : cases) {
    SCOPED_TRACE(target);
    auto owner = testing::hold_clipboard(host->x(), dir.path(), target, content);
    ASSERT_TRUE(owner);
    EXPECT_EQ(testing::run(read_clipboard_file_paths(host::AppHandle{&host->shell(), &host->states()})), expected);
  }
}

}  // namespace
}  // namespace quorvil::desktop
