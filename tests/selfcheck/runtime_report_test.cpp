/*
 * Checks the two files a runtime check leaves in its root: a JSON report with a fixed key order,
 * and a checkpoint naming the meeting that a later process must find again. The report tests
 * write, parse and print a report, then alter its text one key at a time. The checkpoint tests
 * save meetings through the session storage code, place different ids in the checkpoint and read
 * each back. Both files are created once, so the tests remove a checkpoint before placing another.
 */
#include "selfcheck/runtime_report.h"

#include <gtest/gtest.h>

#include "sessions/session_creation.h"
#include "storage/storage_root.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Listed in the order the report prints them, because one test searches for them in sequence and
// another removes them one by one. A key added to the report needs its place here to be covered by
// both.
constexpr std::string_view kKeys[] = {
    "passed",          "phase",          "releaseBuild",          "resourcesContained",  "parserFormats",
    "pythonModulesContained", "skillsRendered", "promptsRendered", "guardInstalledMatches", "guardFactoryLoaded",
    "opencodeVersionMatches", "opencodeListenerOwned", "opencodeSessionCreated", "opencodeStopped",
    "ffmpegRoundtripMatches", "sessionSavedAndReloaded", "freshProcessReadback"};

TEST(RuntimeReportTest, TheReportIsWrittenOnceInItsKeyOrderAndReadBack) {
  testing::TempDir dir;
  RuntimeReport report;
  report.passed = true;
  report.phase = "complete";
  report.parser_formats = 7;
  report.session_saved_and_reloaded = true;
  ASSERT_TRUE(write_runtime_report(dir.path(), kRuntimeReportFile, report));
  const std::string text = read_file(dir / std::string(kRuntimeReportFile));
  // releaseBuild was not set above, so its true comes from the report's default.
  EXPECT_TRUE(text.starts_with("{\n  \"passed\": true,\n  \"phase\": \"complete\",\n  \"releaseBuild\": true,"));
  EXPECT_EQ(text.back(), '}');
  // Each search starts where the previous key was found, so a key printed too early is not found
  // and fails. The quotes around the name keep it from matching part of a longer key.
  std::size_t at = 0;
  for (auto key : kKeys) {
    auto found = text.find("\"" + std::string(key) + "\"", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  auto parsed = parse_runtime_report(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(runtime_report_line(*parsed), runtime_report_line(report));
  // The expected prefix is exactly 47 characters long, up to and including the comma after
  // releaseBuild.
  EXPECT_EQ(runtime_report_line(RuntimeReport{}).substr(0, 47), R"({"passed":false,"phase":"","releaseBuild":true,)");

  // Created once: a second write fails and leaves the first.
  RuntimeReport other;
  // This report differs from the first (passed is false), so an overwrite would show in the text
  // compared next.
  EXPECT_EQ(write_runtime_report(dir.path(), kRuntimeReportFile, other).error().message, "report_failed");
  EXPECT_EQ(read_file(dir / std::string(kRuntimeReportFile)), text);
  // The writer does not create a missing folder, and reports that with the same code as an
  // existing file.
  EXPECT_EQ(write_runtime_report(dir / "absent", kRuntimeReportFile, other).error().message, "report_failed");
}

TEST(RuntimeReportTest, EveryKeyIsRequiredOnceAndOthersAreIgnored) {
  const std::string line = runtime_report_line(RuntimeReport{});
  EXPECT_TRUE(parse_runtime_report(line));
  // Dropping the closing brace lets another member be appended to a complete report; an unknown
  // one is accepted whatever its type.
  EXPECT_TRUE(parse_runtime_report(line.substr(0, line.size() - 1) + R"(,"extra":[1]})"));
  // Every required key is present here, so the second "passed" is the only reason for refusal.
  EXPECT_FALSE(parse_runtime_report(line.substr(0, line.size() - 1) + R"(,"passed":true})"));
  for (auto key : kKeys) {
    // The line is parsed afresh for each key, so every trial lacks exactly one.
    auto json = nlohmann::ordered_json::parse(line);
    json.erase(std::string(key));
    EXPECT_FALSE(parse_runtime_report(json.dump())) << key;
  }
  EXPECT_FALSE(parse_runtime_report(R"({"passed":1})"));
}

class SessionCheckpointTest : public ::testing::Test {
 protected:
  // Creates a real meeting under the root's sessions folder and writes its summary directly, so
  // title and summary can each be made wrong on their own. Returns the generated id, which is also
  // the folder's name.
  std::string save_meeting(const std::string& title, const std::string& summary) {
    auto record = sessions::create_session_storage(storage::StorageRoot::fixed(dir / "sessions"), title, false);
    EXPECT_TRUE(record);
    write_file(dir / "sessions" / record->id / "summary.md", summary);
    return record->id;
  }
  // Removes the old checkpoint before writing. After the link case below this matters: remove
  // takes away the link itself, while writing through it would change the link's target.
  std::string readback(const std::string& checkpoint) {
    fs::remove(dir / std::string(kSessionCheckpointFile));
    write_file(dir / std::string(kSessionCheckpointFile), checkpoint);
    auto read = verify_runtime_readback(dir.path());
    return read ? "ok" : read.error().message;
  }
  testing::TempDir dir;
};

TEST_F(SessionCheckpointTest, OnlyTheSavedMeetingInsideTheRootReadsBack) {
  const std::string id = save_meeting(std::string(kRuntimeMeetingTitle), std::string(kDocumentSentinel));
  EXPECT_TRUE(write_session_checkpoint(dir.path(), id));
  // Even the same id is refused a second time, because the file already exists.
  EXPECT_FALSE(write_session_checkpoint(dir.path(), id));
  EXPECT_EQ(read_file(dir / std::string(kSessionCheckpointFile)), id);
  EXPECT_TRUE(verify_runtime_readback(dir.path()));

  const std::string renamed = save_meeting("Another meeting", std::string(kDocumentSentinel));
  // One newline after the expected summary is enough to fail, so the summary is compared whole and
  // untrimmed.
  const std::string unsummarised = save_meeting(std::string(kRuntimeMeetingTitle), std::string(kDocumentSentinel) + "\n");
  // A meeting that reads back in every other way, but outside the root.
  testing::TempDir elsewhere;
  auto outside = sessions::create_session_storage(storage::StorageRoot::fixed(elsewhere / "sessions"),
                                                  std::string(kRuntimeMeetingTitle), false);
  ASSERT_TRUE(outside);
  write_file(elsewhere / "sessions" / outside->id / "summary.md", std::string(kDocumentSentinel));
  // The link makes a valid outside meeting reachable under a plain name in the root, so only
  // resolving the folder can reveal it.
  fs::create_directory_symlink(elsewhere / "sessions" / outside->id, dir / "sessions" / "escaped");
  // "../sessions/" plus the id leads to the right meeting and is still refused: the checkpoint
  // must hold a plain folder name, not a path.
  const std::string cases[] = {renamed, unsummarised, "", "..", "../sessions/" + id, "a\\b", std::string(200, 'a'),
                               "missing", "escaped"};
  for (const auto& checkpoint : cases) EXPECT_EQ(readback(checkpoint), "readback_failed") << checkpoint;

  fs::remove(dir / std::string(kSessionCheckpointFile));
  // The target holds the valid id, and the last line accepts the same id from a regular file, so
  // the link alone causes the refusal.
  write_file(dir / "target", id);
  fs::create_symlink(dir / "target", dir / std::string(kSessionCheckpointFile));
  EXPECT_EQ(verify_runtime_readback(dir.path()).error().message, "readback_failed");
  EXPECT_EQ(readback(id), "ok");
}

}  // namespace
}  // namespace quorvil::selfcheck
