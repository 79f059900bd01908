// The screenshot list and the screenshot test's counts through the command bridge, over stored
// meetings: the review applied and a failed one's reason given, removed images hidden, a
// replayed import's empty texts filled with the sentence spoken at the screenshot from the
// current attempt's batch words, and each refusal's text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "storage/file_system_seam.h"
#include "visual/visual_fixtures.h"
#include "visual_commands/meeting_screenshots_fixture.h"

namespace quorvil::visual_commands {
namespace {

using core::Json;
using fixtures::reference_to;
using fixtures::write_text;

// Both commands are compared as whole strings, so the order of the JSON keys and the absence of a
// key count too. A refused call yields its message in place of JSON. Each test builds the
// meeting's folder file by file, and a file it does not write is part of the case.
class VisualReferencesCommandsTest : public fixtures::MeetingScreenshotsTest {
 protected:
  std::string references_of(const std::string& meeting = "m1") {
    return answer_text("get_visual_references", {{"sessionId", meeting}});
  }
  std::string report_of() { return answer_text("get_visual_test_report", {{"sessionId", "m1"}}); }
};

TEST_F(VisualReferencesCommandsTest, TheListIsTheStoredOneAsTheReviewLeavesIt) {
  // A meeting without a stored list has no screenshots, which is not an error; a file of the wrong
  // shape, an object where a list belongs, is one.
  EXPECT_EQ(references_of(), "[]");
  write_text(folder("m1") / "references.json", R"({"transcriptId":"a"})");
  EXPECT_EQ(references_of(), "Invalid screen-context references");

  const auto kept = add_image("kept");
  const auto dropped = add_image("dropped");
  const auto manual = add_image("manual");
  const auto removed = add_image("removed");
  // The blank text of "line-1" must come back unchanged: the folder has no replay run, so no
  // sentence is looked up for it.
  write_references({reference_to(kept, "line-1", 1000, "   "), reference_to(dropped, "line-2"),
                    reference_to(manual, "manual:abc"), reference_to(removed, "line-3")});
  // The automatic screenshot's review failed: the list tells why; a manual one is never reviewed.
  write_text(folder("m1") / "review.json",
             R"([{"imageFile":")" + dropped + R"(","key":"k","relevance":"irrelevant","reason":"r"},)" +
                 R"({"imageFile":")" + kept + R"(","key":"","relevance":"failed","reason":"Sign in to review screenshots"},)" +
                 R"({"imageFile":")" + manual + R"(","key":"k","relevance":"failed","reason":"r"}])");
  // `removed` has no review entry, so this file is the only thing that can take it off the list.
  write_text(folder("m1") / "removed-images.json", R"([")" + removed + R"("])");
  // Of four stored references two remain: `dropped` was judged irrelevant and `removed` is in the
  // removed list. The manual one carries no `reviewFailure` although its entry says "failed".
  EXPECT_EQ(references_of(),
            R"([{"transcriptId":"line-1","transcriptText":"   ","speechTimestampMs":1000,"capturedAtMs":1000,)"
            R"("observedUntilMs":1000,"imageFile":")" + kept + R"(","reviewFailure":"Sign in to review screenshots"},)"
            R"({"transcriptId":"manual:abc",)"
            R"("transcriptText":"said","speechTimestampMs":1000,"capturedAtMs":1000,"observedUntilMs":1000,)"
            R"("imageFile":")" + manual + R"("}])");
  // Now `kept` has no entry at all and stays, without a failure reason, while "irrelevant" does
  // not drop the manual screenshot as it drops the automatic one.
  write_text(folder("m1") / "review.json",
             R"([{"imageFile":")" + dropped + R"(","key":"k","relevance":"irrelevant","reason":"r"},)" +
                 R"({"imageFile":")" + manual + R"(","key":"k","relevance":"irrelevant","reason":"r"}])");
  EXPECT_EQ(references_of(),
            R"([{"transcriptId":"line-1","transcriptText":"   ","speechTimestampMs":1000,"capturedAtMs":1000,)"
            R"("observedUntilMs":1000,"imageFile":")" + kept + R"("},{"transcriptId":"manual:abc",)"
            R"("transcriptText":"said","speechTimestampMs":1000,"capturedAtMs":1000,"observedUntilMs":1000,)"
            R"("imageFile":")" + manual + R"("}])");
  EXPECT_EQ(references_of("../m1"), "Invalid session ID");
}

TEST_F(VisualReferencesCommandsTest, AReplayedImportTakesTheSentenceSpokenAtEachScreenshot) {
  // The first sentence ends with " world." at 1 second, and " And" starts a second one that never
  // ends. Word times are seconds from the start of the recording, while references carry
  // milliseconds on the meeting's clock.
  const Json three_words = {{"words",
                             {{{"text", "Hello"}, {"end", 0.5}},
                              {{"text", " world."}, {"end", 1}},
                              {{"text", " And"}, {"end", 1.5}}}}};
  // Without " And" the words stop exactly at a sentence end, for the case where nothing unfinished
  // is left to choose.
  Json two_words = three_words;
  two_words["words"].erase(2);
  // The negative end, the end given as text and the missing end each make a word unusable. That
  // leaves "First. ", whose full stop counts despite the space after it, and a lone U+3002 that
  // forms a sentence of its own.
  Json odd_words = {{"words",
                     {{{"text", "Skipped"}, {"end", -1}},
                      {{"text", "Also"}, {"end", "1"}},
                      {{"text", "First. "}, {"end", 2}},
                      {{"text", "\u3002"}, {"end", 3}},
                      {{"text", "Last"}}}}};
  // The origin is subtracted from a screenshot's time before the words are searched: 1900 becomes
  // 0.9 seconds, still in the first sentence, and 2200 becomes 1.2 seconds, past its end at 1.
  const std::string run = R"({"timelineOriginMs":1000})";
  const std::string pointer = R"({"schemaVersion":1,"attemptId":"a1","automaticEligible":false})";
  // The same words marked with the attempt they belong to; they count only when a pointer names
  // that attempt and is not marked automatic.
  Json owned = three_words;
  owned["attemptId"] = "a1";
  // An absent optional means that the file is not written for that case. An `expected` of "" means
  // that the text stays empty while the call still succeeds.
  struct Case {
    std::string name;
    std::optional<std::string> replay_run;
    std::optional<Json> words;
    std::optional<std::string> pointer;
    std::uint64_t speech_ms;
    std::string expected;
  };
  // With origin 0 the odd words are asked for 2.5 seconds: "First. " ended at 2, so the sentence
  // ending at 3 is taken. The unreadable pointer blocks even words without an attempt ID, which
  // are used when there is no pointer at all.
  const std::vector<Case> cases = {
      {"before the origin: the first sentence", run, three_words, std::nullopt, 500, "Hello world."},
      {"within the first sentence", run, three_words, std::nullopt, 1900, "Hello world."},
      {"after the last sentence end: the unfinished one", run, three_words, std::nullopt, 2200, "And"},
      {"far after it", run, three_words, std::nullopt, 6000, "And"},
      {"nothing unfinished: the last sentence", run, two_words, std::nullopt, 6000, "Hello world."},
      {"odd words skipped, marks with a space and U+3002", R"({"timelineOriginMs":0})", odd_words, std::nullopt,
       2500, "\u3002"},
      {"a fractional origin counts as none", R"({"timelineOriginMs":12.5})", three_words, std::nullopt, 500, ""},
      {"a negative origin counts as none", R"({"timelineOriginMs":-1})", three_words, std::nullopt, 500, ""},
      {"no replay run", std::nullopt, three_words, std::nullopt, 500, ""},
      {"no words array", run, Json{{"other", 1}}, std::nullopt, 500, ""},
      {"words of the current attempt", run, owned, pointer, 500, "Hello world."},
      {"an attempt id without a pointer", run, owned, std::nullopt, 500, ""},
      {"another attempt", run, owned, R"({"schemaVersion":1,"attemptId":"a2","automaticEligible":false})", 500, ""},
      {"an automatic attempt", run, owned, R"({"schemaVersion":1,"attemptId":"a1","automaticEligible":true})", 500,
       ""},
      {"an unreadable pointer", run, three_words, "{", 500, ""},
  };
  const auto image = add_image("frame");
  // The batch files belong to the meeting and lie one level above the screenshot folder, whereas
  // the replay run lies inside it.
  const auto data = folder("m1").parent_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers would change the next answer: "an attempt id without a pointer" follows a case
    // that writes a matching pointer and would find the sentence if that file stayed.
    for (const auto* name : {"replay-run.json", "batch-attempt.json"}) std::filesystem::remove(folder("m1") / name);
    std::filesystem::remove(data / "batch-attempt.json");
    std::filesystem::remove(data / "batch_words.json");
    if (c.replay_run) write_text(folder("m1") / "replay-run.json", *c.replay_run);
    if (c.words) write_text(data / "batch_words.json", c.words->dump());
    if (c.pointer) write_text(data / "batch-attempt.json", *c.pointer);
    auto reference = reference_to(image, "line-1", c.speech_ms, "");
    // Stored at the same moment as the empty one, so the text is the only reason for treating them
    // differently: a reference that already has words keeps them.
    auto placed = reference_to(image, "line-2", c.speech_ms, "kept text");
    write_references({reference, placed});
    auto listed = call("get_visual_references", {{"sessionId", "m1"}});
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ((*listed)[0]["transcriptText"], c.expected);
    EXPECT_EQ((*listed)[1]["transcriptText"], "kept text");
  }
}

TEST_F(VisualReferencesCommandsTest, BatchWordsAreReadUpToTheirSizeLimit) {
  const auto image = add_image("frame");
  write_text(folder("m1") / "replay-run.json", R"({"timelineOriginMs":0})");
  write_references({reference_to(image, "line-1", 0, "")});
  const std::string words = R"({"words":[{"text":"Hi.","end":1}]})";
  const auto path = folder("m1").parent_path() / "batch_words.json";
  // Trailing spaces are valid in JSON, so the padding changes the size and nothing else. At
  // 8388608 bytes, 8 MiB, the words are still used.
  write_text(path, words + std::string(8'388'608 - words.size(), ' '));
  EXPECT_EQ((*call("get_visual_references", {{"sessionId", "m1"}}))[0]["transcriptText"], "Hi.");
  write_text(path, words + std::string(8'388'609 - words.size(), ' '));
  // One byte more and the words are left aside without an error: the list is answered and the text
  // stays empty.
  EXPECT_EQ((*call("get_visual_references", {{"sessionId", "m1"}}))[0]["transcriptText"], "");
}

// Appends past the bound at the first read of the file, as a writer racing the reader would.
class GrowingRead : public storage::FileSystemSeam {
 public:
  explicit GrowingRead(std::filesystem::path file) : m_file(std::move(file)) {}
  // The file grows before the bytes of the first read are fetched, so a size taken on opening is
  // already out of date when reading starts.
  std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset,
                                                      std::span<std::uint8_t> buffer) override {
    struct stat opened {}, named {};
    // Only a descriptor arrives here, so the file is recognised by comparing its inode with that
    // of the path; reads of other files pass straight through.
    if (!m_grown && ::fstat(fd, &opened) == 0 && ::stat(m_file.c_str(), &named) == 0 && opened.st_ino == named.st_ino) {
      m_grown = true;
      // The padding alone equals the limit, so together with the few bytes already stored the file
      // is certain to exceed it.
      std::ofstream(m_file, std::ios::app) << std::string(8'388'608, ' ');
    }
    return FileSystemSeam::read_at(fd, offset, buffer);
  }

 private:
  std::filesystem::path m_file;
  // Keeps the growth to a single append, however many reads follow.
  bool m_grown = false;
};

TEST_F(VisualReferencesCommandsTest, BatchWordsThatGrowPastTheLimitWhileReadAreNotUsed) {
  const auto image = add_image("frame");
  write_text(folder("m1") / "replay-run.json", R"({"timelineOriginMs":0})");
  write_references({reference_to(image, "line-1", 0, "")});
  const auto path = folder("m1").parent_path() / "batch_words.json";
  // Small and valid when written, so it would give "Hi." if the size were checked only before
  // reading.
  write_text(path, R"({"words":[{"text":"Hi.","end":1}]})");
  GrowingRead seam(path);
  storage::ScopedFileSystemSeam installed(seam);
  // An empty text shows that the limit holds for the bytes actually read, and that passing it
  // drops the words without failing the list.
  EXPECT_EQ((*call("get_visual_references", {{"sessionId", "m1"}}))[0]["transcriptText"], "");
}

TEST_F(VisualReferencesCommandsTest, TheTestReportCountsTheReplayAndTheReview) {
  // With neither a replay report nor a review there is nothing to count, and the answer is null
  // instead of zeros.
  EXPECT_EQ(report_of(), "null");
  // The first entry counts as a failed review and its null is no placement error; the second
  // counts only for its placement error; the bare 3 is no object and is passed over. That makes
  // one of each.
  const std::string review =
      R"([{"relevance":"failed","placementError":null},{"relevance":"relevant","placementError":{"why":1}},3])";
  write_text(folder("m1") / "review.json", review);
  // A review alone is enough for an answer, but without a replay report `isTest` is false and the
  // replay's three counts are zero.
  EXPECT_EQ(report_of(),
            R"({"isTest":false,"requests":0,"failedRequests":0,"screenshots":0,"failedReviews":1,"failedPlacements":1})");
  struct Case {
    std::string replay;
    std::string expected;
  };
  // Only the known counts are passed on, so "other" disappears. Each of the three must be present
  // as a whole number that is not negative, or the entire report is refused.
  const std::vector<Case> cases = {
      {R"({"requests":4,"failedRequests":1,"screenshots":2,"other":"x"})",
       R"({"isTest":true,"requests":4,"failedRequests":1,"screenshots":2,"failedReviews":1,"failedPlacements":1})"},
      {R"({"requests":-1,"failedRequests":1,"screenshots":2})", "Invalid screenshot test report"},
      {R"({"requests":2.5,"failedRequests":1,"screenshots":2})", "Invalid screenshot test report"},
      {R"({"requests":1,"screenshots":2})", "Invalid screenshot test report"},
      {R"([1])", "Invalid screenshot test report"},
      {"{", "Invalid screenshot test report"},
  };
  for (const auto& c : cases) {
    write_text(folder("m1") / "replay-report.json", c.replay);
    EXPECT_EQ(report_of(), c.expected) << c.replay;
  }
  // The last case left a broken replay report behind; a valid one is put back so that the errors
  // below can come only from the review.
  write_text(folder("m1") / "replay-report.json", cases[0].replay);
  write_text(folder("m1") / "review.json", "{}");
  EXPECT_EQ(report_of(), "Invalid screenshot review report");
  // An empty list padded with spaces is valid JSON, so its size of 5000002 bytes is the only
  // ground for refusing it.
  write_text(folder("m1") / "review.json", "[" + std::string(5'000'000, ' ') + "]");
  EXPECT_EQ(report_of(), "Screenshot test report exceeds limit");
}

}  // namespace
}  // namespace quorvil::visual_commands
