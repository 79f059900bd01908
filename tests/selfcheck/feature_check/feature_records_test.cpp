/*
 * Exercises the files that hold a feature check's results: the report is written and read back,
 * and reports and checkpoints are parsed strictly. Reading and parsing are separate steps, as
 * read_check_file judges the entry and its size while the parsers judge the text. Each test that
 * touches the disk uses its own temporary folder.
 */
#include "selfcheck/feature_check/feature_records.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/json_write.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::feature {
namespace {

namespace fs = std::filesystem;

// The two-space indent matters: the key test below removes a whole line by its exact text.
std::string report_text() { return core::to_json_value(FeatureReport{}).dump(2); }

TEST(FeatureRecordsTest, AReportIsWrittenPrivatelyAndReadBack) {
  testing::TempDir dir;
  FeatureReport report;
  ASSERT_TRUE(record_feature_phase(dir.path(), report, "auth_started"));
  const std::string text = testing::read_file(dir / "feature-report.json");
  EXPECT_TRUE(text.starts_with("{\n  \"passed\": false,\n  \"phase\": \"auth_started\",\n  \"releaseBuild\": true,"));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "feature-report.json").c_str(), &info), 0);
  // The mask drops the file type bits; what remains is read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto read = read_check_file(dir.path(), kReportFile);
  ASSERT_TRUE(read);
  auto parsed = parse_feature_report(*read);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->phase, "auth_started");
  // The line is the unindented form. It equals the caller's report only because
  // record_feature_phase also set the phase in that object.
  EXPECT_EQ(feature_report_line(*parsed), core::to_json_value(report).dump());
}

TEST(FeatureRecordsTest, TheReaderRefusesWhatIsNotTheFirstRunsFile) {
  testing::TempDir dir;
  // The size limit is exclusive: 65536 bytes are refused and 65535 are read. Spaces suffice
  // because this reader does not parse.
  testing::write_file(dir / "big.json", std::string(65536, ' '));
  testing::write_file(dir / "just-below.json", std::string(65535, ' '));
  // The link leads to a file that is itself accepted, so being a link is the only ground for
  // refusal.
  fs::create_symlink(dir / "just-below.json", dir / "link.json");
  fs::create_directory(dir / "folder.json");
  for (const char* name : {"big.json", "link.json", "folder.json", "missing.json"}) {
    EXPECT_EQ(read_check_file(dir.path(), name).error().message, "checkpoint_invalid") << name;
  }
  EXPECT_TRUE(read_check_file(dir.path(), "just-below.json"));
}

TEST(FeatureRecordsTest, EveryKeyIsRequiredOnceAndOthersAreIgnored) {
  std::string text = report_text();
  EXPECT_TRUE(parse_feature_report(text));
  std::string extra = text;
  // Position 1 is just after the opening brace, so the new pair becomes the first key and its
  // trailing comma keeps the JSON valid.
  extra.insert(1, "\"later\": 1,");
  EXPECT_TRUE(parse_feature_report(extra));
  std::string twice = text;
  // The key is known but now appears twice, which is refused even though a JSON parser would
  // commonly accept it.
  twice.insert(1, "\"phase\": \"x\",");
  EXPECT_EQ(parse_feature_report(twice).error().message, "checkpoint_invalid");
  std::string missing = text;
  missing.erase(missing.find("  \"sidecarStopped\": false,\n"), std::string("  \"sidecarStopped\": false,\n").size());
  EXPECT_EQ(parse_feature_report(missing).error().message, "checkpoint_invalid");
  // Text after the complete object is refused too, even when it is valid JSON by itself.
  EXPECT_EQ(parse_feature_report(text + " {}").error().message, "checkpoint_invalid");
  // Only output is absent here; the next call adds it and parses.
  EXPECT_EQ(parse_feature_checkpoint(R"({"pid":1,"session":"s","sdk":"d","chat":"c"})").error().message,
            "checkpoint_invalid");
  EXPECT_TRUE(parse_feature_checkpoint(R"({"pid":1,"session":"s","sdk":"d","chat":"c","output":"o"})"));
}

TEST(FeatureRecordsTest, AFolderInTheTemporaryFilesPlaceOrAFolderTargetFailsTheWrite) {
  testing::TempDir dir;
  FeatureReport report;
  fs::create_directory(dir / ".feature-report.json.new");
  EXPECT_EQ(write_feature_report(dir.path(), kReportFile, report).error().message, "report_write_failed");
  // Cleared so that the folder at the target is the only obstacle left, which gives a different
  // error.
  fs::remove(dir / ".feature-report.json.new");
  fs::create_directory(dir / "feature-report.json");
  EXPECT_EQ(write_feature_report(dir.path(), kReportFile, report).error().message, "report_path_invalid");
}

TEST(FeatureRecordsTest, TheChatIsOneCompactArray) {
  // The quotes and the newline must come out escaped, while the Chinese text stays as plain UTF-8.
  // The empty fourth member adds no key to the output.
  const std::vector<quorvil::chat::ChatMessage> messages = {{"user", "a \"b\"\n", "2026-01-01T00:00:00.000Z", {}},
                                                            {"assistant", "预算", "2026-01-01T00:00:01.000Z", {}}};
  EXPECT_EQ(serialize_chat_for_checkpoint(messages),
            R"([{"role":"user","content":"a \"b\"\n","createdAt":"2026-01-01T00:00:00.000Z"},)"
            R"({"role":"assistant","content":"预算","createdAt":"2026-01-01T00:00:01.000Z"}])");
}

}  // namespace
}  // namespace quorvil::selfcheck::feature
