/*
 * Writes check reports into a temporary folder and reads them back, to pin down what a report file
 * looks like and when a write is refused. The state built by startup_state goes through
 * write_ui_check_report, and the file is then compared as raw text, parsed again and looked at for
 * its mode. The state's fresh_readback flag decides between ui-report.json and ui-readback.json,
 * and its data_root decides the folder. The refusal cases prepare an obstacle first and then
 * expect an error code.
 */
#include "selfcheck/ui_check_report_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "selfcheck/check_file.h"
#include "selfcheck/ui_check_records.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

sealed_case::UiCheckState startup_state(const fs::path& root) {
  sealed_case::UiCheckState state;
  state.data_root = root;
  state.report.phase = "startup";
  state.report.release_build = true;
  state.report.isolated_state = true;
  return state;
}

// lstat looks at a link itself and does not follow it. The mode comes back as decimal text, so
// 0600 reads as "384", and an expected value has to go through std::to_string as well.
std::string file_mode(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_mode & 07777);
}

TEST(UiCheckReportFileTest, TheFirstReportIsPrettyJsonInDeclaredOrderReadableOnlyByItsOwner) {
  testing::TempDir root(testing::memory_backed_parent());
  ASSERT_TRUE(write_ui_check_report(startup_state(root.path())));

  const std::string text = testing::read_file(root / "ui-report.json");
  EXPECT_TRUE(text.starts_with("{\n  \"passed\": false,\n  \"phase\": \"startup\",\n  \"releaseBuild\": true,\n"
                               "  \"privateWebview\": false,\n  \"isolatedState\": true,\n"))
      << text;
  EXPECT_TRUE(text.ends_with(",\n  \"readTools\": 0,\n  \"mutationTools\": 0,\n  \"unexpectedTools\": 0\n}")) << text;
  EXPECT_EQ(file_mode(root / "ui-report.json"), std::to_string(0600));
  auto parsed = parse_ui_check_report(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, startup_state(root.path()).report);
  // A finished write leaves nothing behind under the temporary name.
  EXPECT_FALSE(fs::exists(root / ".ui-report.json.new"));
}

TEST(UiCheckReportFileTest, TheReadbackWritesItsOwnFileAndLeavesTheFirstReportAlone) {
  testing::TempDir root(testing::memory_backed_parent());
  testing::write_file(root / "ui-report.json", "first");
  auto state = startup_state(root.path());
  state.fresh_readback = true;
  state.report.phase = "complete";

  ASSERT_TRUE(write_ui_check_report(state));
  EXPECT_EQ(testing::read_file(root / "ui-report.json"), "first");
  EXPECT_EQ(parse_ui_check_report(testing::read_file(root / "ui-readback.json"))->phase, "complete");
}

TEST(UiCheckReportFileTest, ATargetThatIsNoRegularFileOrALeftTemporaryFileRefusesEveryLaterWrite) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& root);
    const char* code;
  };
  // A dangling link counts as present: a check that followed it would find nothing there and let
  // the write go on.
  const Case cases[] = {
      {"a link to another file",
       [](const fs::path& root) {
         testing::write_file(root / "elsewhere", "kept");
         fs::create_symlink(root / "elsewhere", root / "ui-report.json");
       },
       "report_path_invalid"},
      {"a dangling link",
       [](const fs::path& root) { fs::create_symlink(root / "nowhere", root / "ui-report.json"); },
       "report_path_invalid"},
      {"a folder", [](const fs::path& root) { fs::create_directory(root / "ui-report.json"); }, "report_path_invalid"},
      {"a folder in the temporary file's place",
       [](const fs::path& root) {
         testing::write_file(root / "ui-report.json", "old");
         fs::create_directory(root / ".ui-report.json.new");
       },
       "report_write_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir root(testing::memory_backed_parent());
    c.prepare(root.path());
    // The second attempt shows that a refusal does not clear the obstacle away: the code stays the
    // same.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto written = write_ui_check_report(startup_state(root.path()));
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, c.code);
    }
    // A write through the link would have replaced the text of `elsewhere`, which the first case
    // alone creates.
    if (fs::exists(root / "elsewhere")) {
      EXPECT_EQ(testing::read_file(root / "elsewhere"), "kept");
    }
    // symlink_status does not follow links, so of the four cases this reads the last one, whose
    // earlier report must survive the failed write.
    if (fs::is_regular_file(fs::symlink_status(root / "ui-report.json"))) {
      EXPECT_EQ(testing::read_file(root / "ui-report.json"), "old");
    }
  }
}

TEST(UiCheckReportFileTest, AMissingFolderIsAFailedWrite) {
  testing::TempDir root(testing::memory_backed_parent());
  auto written = write_check_file(root / "gone" / "ui-checkpoint.json", "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "report_write_failed");
}

}  // namespace
}  // namespace quorvil::selfcheck
