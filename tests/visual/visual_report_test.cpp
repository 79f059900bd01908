// A screenshot test's report read from the visual-context folder, its screenshot count, and
// the reference list's edits the screenshot removal makes.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "visual/visual_report.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;
using quorvil::testing::TempDir;
using quorvil::testing::write_file;

// The tests cover reading a report, counting its screenshots and editing the reference list in
// memory. Reading has three outcomes: an error, success with no report when the file is absent,
// and success with parsed JSON. The count accepts that optional result directly, so an absent
// report counts as 0 while a malformed one is an error. The removal functions change the caller's
// vector in place and keep the order of what remains.
TEST(VisualStoreTest, ReportsAreReadOnlyFromTheFolderItselfAndWithinTheirLimit) {
  TempDir dir;
  fs::create_directories(dir / "visual-context");
  const fs::path folder = dir / "visual-context";
  auto missing = read_visual_report(folder, "review.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_EQ(*report_screenshot_count(*missing), 0u);

  struct Case {
    const char* name;
    std::string content;
    std::string error;  // empty: reads
  };
  // Two quotes plus 4,194,302 letters make 4,194,304 bytes, exactly 4 MiB, and still form a valid
  // JSON string.
  const std::string at_limit = "\"" + std::string(4'194'302, 'a') + "\"";
  // The extra byte is trailing space, which JSON allows, so only the size check can refuse that
  // case.
  const std::vector<Case> cases = {
      {"4 MiB exactly", at_limit, ""},
      {"one byte more", at_limit + " ", "Screenshot test report exceeds limit"},
      {"not JSON", "{\"screenshots\":", "Invalid screenshot test report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder / "replay-report.json", c.content);
    auto report = read_visual_report(folder, "replay-report.json");
    if (c.error.empty()) {
      ASSERT_TRUE(report) << report.error().message;
      EXPECT_TRUE(*report);
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error().message, c.error);
    }
  }

  write_file(dir / "elsewhere.json", R"({"screenshots":1})");
  // The name must be free first, since create_symlink fails on an existing path.
  fs::remove(folder / "replay-report.json");
  // The link's target is a valid report, so the refusal comes from the link and not from the
  // content.
  fs::create_symlink(dir / "elsewhere.json", folder / "replay-report.json");
  auto linked = read_visual_report(folder, "replay-report.json");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, "Invalid screenshot test report path");
}

TEST(VisualStoreTest, ScreenshotCountIsANonNegativeInteger) {
  struct Case {
    const char* name;
    core::Json report;
    std::optional<std::uint64_t> count;
  };
  // The number's JSON type matters, not just its value: 3.0 is stored as floating point and is
  // refused, while 3 is accepted.
  const std::vector<Case> cases = {
      {"three", {{"screenshots", 3}}, 3},
      {"three as a fraction", {{"screenshots", 3.0}}, std::nullopt},
      {"negative", {{"screenshots", -1}}, std::nullopt},
      {"text", {{"screenshots", "3"}}, std::nullopt},
      {"missing", {{"other", 1}}, std::nullopt},
      {"not an object", core::Json::array({3}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto count = report_screenshot_count(c.report);
    ASSERT_EQ(count.has_value(), c.count.has_value());
    if (count) {
      EXPECT_EQ(*count, *c.count);
    } else {
      EXPECT_EQ(count.error().message, "Invalid screenshot test report");
    }
  }
}

TEST(VisualStoreTest, RemovingReferencesOfAnImage) {
  const auto reference = [](std::string id, std::string image) {
    return VisualReference{.transcript_id = std::move(id), .image_file = std::move(image)};
  };
  std::vector<VisualReference> references = {reference("manual:1", "a.png"), reference("t1", "b.png"),
                                             reference("manual:2", "a.png"), reference("t2", "a.png")};
  EXPECT_TRUE(references_use_image(references, "b.png"));
  EXPECT_FALSE(references_use_image(references, "b.pn"));
  // Both the image and the id must match: manual:1 shares a.png and stays, so four references
  // become three.
  remove_manual_reference(references, "a.png", "manual:2");
  ASSERT_EQ(references.size(), 3u);
  EXPECT_EQ(references[0].transcript_id, "manual:1");
  EXPECT_EQ(references[2].transcript_id, "t2");
  // This removal ignores the id, so manual:1 and t2 both go and only t1 with b.png is left.
  remove_image_references(references, "a.png");
  ASSERT_EQ(references.size(), 1u);
  EXPECT_EQ(references[0].image_file, "b.png");
}

}  // namespace
}  // namespace quorvil::visual
