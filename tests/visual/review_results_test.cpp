// The review file's readers over real folders: a damaged file reads as no verdicts, only
// valid names of existing files not removed are reviewed (the earliest 2000), images taken by
// hand are never candidates nor changed, merges keep a success over a later failure, and a
// placement moves a reference to its line and sentence.
#include "visual/review_results.h"

#include <gtest/gtest.h>

#include <string>

#include "core/sha256.h"
#include "support/temp_dir.h"
#include "visual/visual_fixtures.h"
#include "visual_commands/meeting_screenshots_fixture.h"

namespace quorvil::visual {
namespace {

using visual_commands::fixtures::reference_to;
using visual_commands::fixtures::write_text;

// Runs the functions that load, merge, apply and serialize screenshot verdicts against temporary
// folders. Most tests write review.json or references.json as raw text, call one reader and
// compare the result, so the accepted file format is pinned down here too. Verdicts meet
// references by image file name: applying them can move a reference, drop it or leave it as it
// was. The merge test works on a list in memory that each merge changes, so its steps build on one
// another.
const std::string kImage = std::string(64, 'a') + ".png";
// The upper-case digits are deliberate input: the tests below expect this name to pass as a review
// candidate and to survive being written to the review file and read back.
const std::string kOther = std::string(64, 'B') + ".png";

// The relevance is inserted as raw JSON, so a caller passes the quotes or the object itself. The
// extra text lands directly after it and has to begin with its own comma.
std::string record(std::string_view relevance, std::string_view extra = "") {
  return R"({"imageFile":")" + kImage + R"(","key":"k1","relevance":)" + std::string(relevance) + std::string(extra) +
         R"(,"reason":"seen"})";
}

TEST(ReviewResultsTest, ADamagedReviewFileReadsAsNoVerdicts) {
  quorvil::testing::TempDir dir;
  struct Case {
    std::string text;
    std::size_t read;
  };
  // Each text holds at most one record, so the count tells whether that record was accepted.
  // Relevance may be a string or an object with a null value, but its case matters, and a missing
  // reason, a negative offset or text after the list gives zero verdicts.
  const std::vector<Case> cases = {
      {"[" + record(R"("relevant")") + "]", 1},
      {"[" + record(R"({"uncertain":null})") + "]", 1},
      {R"([{"imageFile":")" + kImage + R"(","key":"k","relevance":"relevant"}])", 0},  // no reason
      {"[" + record(R"("Relevant")") + "]", 0},
      {"[" + record(R"("relevant")") + "] x", 0},
      {"{}", 0},
      {"[" + record(R"("failed")", R"(,"placementStartUtf16":-1)") + "]", 0},
  };
  for (const auto& c : cases) {
    write_text(dir.path() / "review.json", c.text);
    EXPECT_EQ(load_reviews(dir.path()).size(), c.read) << c.text;
  }
  // Trailing spaces are valid JSON, so only the size, just over 4 MiB, can make this otherwise
  // good file read as empty.
  write_text(dir.path() / "review.json", "[" + record(R"("relevant")") + std::string(4'194'304, ' ') + "]");
  EXPECT_TRUE(load_reviews(dir.path()).empty());
}

TEST(ReviewResultsTest, OnlyStoredImagesNotRemovedAreReviewedEarliestFirst) {
  quorvil::testing::TempDir dir;
  const auto folder = dir.path();
  std::vector<VisualReference> references;
  for (int i = 0; i < 2500; ++i) {
    const auto name = core::sha256_hex(std::to_string(i)) + ".png";
    write_text(folder / name, "x");
    // Times fall as i grows, so the list is written latest first and the expected order can come
    // only from sorting.
    references.push_back(reference_to(name, "line-" + std::to_string(i), 10'000 - i));
  }
  // These three have time 1, before the 7,501 of the earliest generated reference, so one that got
  // through would be at the front of the result.
  references.push_back(reference_to("not-a-name.png", "bad", 1));
  references.push_back(reference_to(kImage, "deleted", 1));  // a valid name without its file
  references.push_back(reference_to(std::string(64, 'c') + ".jpg", "jpg", 1));
  const auto removed_name = references[2499].image_file;
  ASSERT_TRUE(save_removed_images(folder, {removed_name}));
  write_text(folder / "references.json", *serialize_visual_reference(references));

  const auto loaded = load_review_references(folder);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->size(), 2000u);
  // The latest line (earliest capture) was removed, so the next 2000 in time remain.
  EXPECT_EQ(loaded->front().transcript_id, "line-2498");
  EXPECT_EQ(loaded->back().transcript_id, "line-499");

  // A number where a string belongs fails the whole load with a position in the message, unlike a
  // damaged review file, which reads as empty.
  write_text(folder / "references.json", "[{\"transcriptId\": 5}]");
  const auto broken = load_review_references(folder);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("line 1 column"), std::string::npos) << broken.error().message;
  // One byte more than 16 MiB; the message shows that the size is reported, not a parse error.
  write_text(folder / "references.json", std::string(16'777'217, ' '));
  EXPECT_EQ(load_review_references(folder).error().message, "Screenshot manifest exceeds limit");
}

TEST(ReviewResultsTest, ImagesTakenByHandAreNeitherCandidatesNorChanged) {
  quorvil::testing::TempDir dir;
  // The first image has both a manual and an automatic reference. The manual one protects the
  // image as a whole, so line-1 is no candidate either and outlives the irrelevant verdict written
  // below.
  const std::vector<VisualReference> references = {reference_to(kImage, "manual:1234"), reference_to(kImage, "line-1"),
                                                   reference_to(kOther, "line-2")};
  EXPECT_EQ(manual_image_files(references), std::set<std::string>{kImage});
  const auto candidates = automatic_review_candidates(references);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].image_file, kOther);
  write_text(dir.path() / "review.json",
             "[" + record(R"("irrelevant")") + R"(,{"imageFile":")" + kOther +
                 R"(","key":"k","relevance":"relevant","transcriptId":"line-9","reason":"r"}])");
  const auto applied = apply_review_to_references(dir.path(), references);
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0], references[0]);
  EXPECT_EQ(applied[1], references[1]);
  // A line id without a sentence moves only the line.
  EXPECT_EQ(applied[2].transcript_id, "line-9");
  EXPECT_EQ(applied[2].transcript_text, "said");
}

TEST(ReviewResultsTest, APlacementMovesTheReferenceAndIrrelevantOnesGo) {
  quorvil::testing::TempDir dir;
  const std::vector<VisualReference> references = {reference_to(kImage, "line-1"), reference_to(kOther, "line-2")};
  // The verdict carries both a whole line and a sentence within it; the sentence becomes the
  // reference's text, and its offset of 12 goes along with it.
  write_text(dir.path() / "review.json",
             R"([{"imageFile":")" + kImage +
                 R"(","key":"k","relevance":"relevant","transcriptId":"line-7","transcriptText":"whole line",)"
                 R"("placementText":"The chart.","placementStartUtf16":12,"reason":"r"},)"
                 R"({"imageFile":")" + kOther + R"(","key":"k","relevance":"irrelevant","reason":"r"}])");
  const auto applied = apply_review_to_references(dir.path(), references);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].transcript_id, "line-7");
  EXPECT_EQ(applied[0].transcript_text, "The chart.");
  EXPECT_EQ(applied[0].placement_start_utf16, 12u);
}

TEST(ReviewResultsTest, AFailureNeverReplacesAnEarlierSuccess) {
  quorvil::testing::TempDir dir;
  fixtures::DiagnosticsMode full(true);
  Review uncertain{.image_file = kImage, .key = "k1", .relevance = Relevance::Uncertain, .reason = "maybe"};
  Review other{.image_file = kOther, .key = "k2", .relevance = Relevance::Failed, .reason = "timeout"};
  std::vector<Review> stored = {uncertain, other};
  // An uncertain verdict counts as a success here, so the failed attempt k3 does not replace k1.
  // The kept verdict still moves to the end of the list, behind the one this merge did not touch.
  merge_reviews(dir.path(), stored, {failed_review(kImage, "k3", "model down")});
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], other);
  EXPECT_EQ(stored[1], uncertain);
  const auto preserved = fixtures::events_named(dir.path(), "review_cache_preserved");
  // The event names both keys, so a log reader can tell which attempt failed and which older
  // verdict stayed in use.
  ASSERT_EQ(preserved.size(), 1u);
  EXPECT_EQ(fixtures::unordered(preserved[0]),
            (nlohmann::json{{"image_file", kImage}, {"failed_attempt_key", "k3"}, {"previous_key", "k1"},
                            {"reason", "model down"}}));

  Review relevant{.image_file = kOther, .key = "k4", .relevance = Relevance::Relevant, .reason = "chart"};
  // In the other direction a success does replace a stored failure, and the list keeps one entry
  // per image.
  merge_reviews(dir.path(), stored, {relevant});
  EXPECT_EQ(stored.back(), relevant);
  EXPECT_EQ(stored.size(), 2u);

  const auto text = serialize_reviews({relevant});
  ASSERT_TRUE(text);
  // Absent texts are written as null, but an absent placementStartUtf16 is left out altogether.
  // Reading the text back has to give an equal Review from both forms.
  EXPECT_EQ(*text, R"([{"imageFile":")" + kOther +
                       R"(","key":"k4","relevance":"relevant","transcriptId":null,"transcriptText":null,)"
                       R"("placementText":null,"placementError":null,"reason":"chart"}])");
  write_text(dir.path() / "review.json", *text);
  ASSERT_EQ(load_reviews(dir.path()).size(), 1u);
  EXPECT_EQ(load_reviews(dir.path())[0], relevant);
}

}  // namespace
}  // namespace quorvil::visual
