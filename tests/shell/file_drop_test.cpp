/*
 * Turns the text that a drag or a file manager's clipboard delivers into local paths, and builds
 * the JSON payload for a drop. Each test runs a table of inputs or compares a whole payload.
 */
#include "shell/file_drop.h"

#include <gtest/gtest.h>

namespace quorvil::shell {
namespace {

// Comment lines, other hosts, other schemes and relative addresses are dropped. Percent escapes
// are decoded as bytes, so "%C3%A9" becomes "é", while a cut-off escape, a non-hex one or an
// encoded null byte discards that entry.
TEST(FileDropTest, OnlyLocalFilesOfTheUriListArePassedOn) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"file:///home/ada/plan.md\r\nfile:///home/ada/b.txt\r\n", {"/home/ada/plan.md", "/home/ada/b.txt"}},
      {"# a comment\r\nfile:///tmp/a%20b%C3%A9.md", {"/tmp/a bé.md"}},
      {"FILE://localhost/tmp/x", {"/tmp/x"}},
      {"file://otherhost/tmp/x\nhttps://example.com/a\nfile:relative", {}},
      {"file:///tmp/bad%2\nfile:///tmp/nul%00x\nfile:///tmp/zz%zz", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_paths_of_uri_list(c.list), c.paths) << c.list;
  }
}

// The first line must be "copy" or "cut". A list that starts directly with a file address gives
// nothing, even though its addresses are valid.
TEST(FileDropTest, TheFilesAFileManagerCopiedFollowItsOperationLine) {
  struct Case {
    const char* copied;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"copy\nfile:///home/ada/plan.md\nfile:///home/ada/a%20b.txt", {"/home/ada/plan.md", "/home/ada/a b.txt"}},
      {"cut\r\nfile:///tmp/x\nhttps://example.com/a", {"/tmp/x"}},
      {"file:///tmp/x\nfile:///tmp/y", {}},
      {"copy", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_paths_of_copied_files(c.copied), c.paths) << c.copied;
  }
}

TEST(FileDropTest, ThePayloadCarriesThePathsAndThePosition) {
  EXPECT_EQ(file_drop_payload({"/a"}, {24, 650}),
            (core::Json{{"paths", {"/a"}}, {"position", {{"x", 24.0}, {"y", 650.0}}}}));
  // No paths still gives an empty array, and "errors" appears only when there are messages to
  // report.
  EXPECT_EQ(file_drop_payload({}, {1, 2}, {"File name is not UTF-8 text: /b"}),
            (core::Json{{"paths", core::Json::array()},
                        {"position", {{"x", 1.0}, {"y", 2.0}}},
                        {"errors", {"File name is not UTF-8 text: /b"}}}));
}

}  // namespace
}  // namespace quorvil::shell
