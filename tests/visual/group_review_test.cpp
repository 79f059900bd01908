// A review group's prompt, cache key and cache check, and the reply read into verdicts: the
// fences, the size limit, missing and repeated images, placement checks in their order, a
// placement resolved to its line and sentence, and the duplicate rule.
#include "visual/group_review.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visual/review_fixtures.h"

#include "core/sha256.h"

namespace quorvil::visual {
namespace {

using fixtures::review_line;

const std::string kA = std::string(64, 'a') + ".png";
const std::string kB = std::string(64, 'b') + ".png";

// An image with a single reference. The capture time is one more than the speech time so that the
// two can be told apart in the prompt, where 1,000 becomes 1001.
ReviewImage review_image_of(const std::string& file, std::uint64_t t) {
  return {file, {VisualReference{.transcript_id = "l1", .transcript_text = "", .speech_timestamp_ms = t,
                                 .captured_at_ms = t + 1, .image_file = file}}};
}

// A sees lines 1 and 2 (sentences 1-3), B sees line 3 far away (sentences 4-5).
PreparedReviewGroup two_images() {
  // Sentences are numbered across the lines: 1 and 2 in l1, 3 in l2, 4 and 5 in l3. The placement
  // tests use these numbers. Lines and transcript are built once, so repeated calls work from the
  // same data.
  static const std::vector lines = {review_line("l1", 1'000, "Look here. The chart."), review_line("l2", 2'000, "Next slide.", 3'000),
                                    review_line("l3", 200'000, "Other topic. Done.")};
  static const ReviewTranscript transcript(lines, 0);
  return prepare_review_group(std::vector{review_image_of(kA, 1'000), review_image_of(kB, 200'000)}, transcript, "profile",
                              "Review these.");
}

// a and b are raw JSON fields without braces, placed after image_file. Being plain text, they can
// hold wrong types or leave fields out.
std::string group_reply(const std::string& a, const std::string& b) {
  return R"({"reviews":[{"image_file":")" + kA + "\"," + a + R"(},{"image_file":")" + kB + "\"," + b + "}]}";
}

TEST(GroupReviewTest, PromptAndKeyCarryThePayloadInByteOrder) {
  const auto group = two_images();
  ASSERT_EQ(group.candidates.size(), 2u);
  // A was captured at 1,001, near l1 and l2; l3 starts about 199 seconds later and is left to B.
  // An image may be placed at just these sentences.
  EXPECT_EQ(group.candidates[0].allowed_positions, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(group.candidates[1].allowed_positions, (std::vector<std::uint64_t>{4, 5}));
  EXPECT_TRUE(group.prompt.starts_with("Review these.\n\n{\"images\":[{\"allowed_positions\":[1,2,3],"));
  EXPECT_NE(group.prompt.find(R"("placement_positions":[{"position":1,"start_utf16":0,"text":"Look here.","transcript_id":"l1"})"),
            std::string::npos);
  // The quotes are part of the search, so "transcript_id", which the prompt does contain, does not
  // match.
  EXPECT_EQ(group.prompt.find("\"transcript\""), std::string::npos);
  EXPECT_NE(group.prompt.find(R"("captured_at_ms":1001,)"), std::string::npos);
  // The key hashes a version tag, the profile and the whole prompt, so a change in one of them
  // makes stored verdicts stale.
  EXPECT_EQ(group.key, core::sha256_hex("review-v7-numbered-occurrences:group:profile:" + group.prompt));
  EXPECT_EQ(two_images().key, group.key);
}

TEST(GroupReviewTest, TheCacheAnswersOnlyWhenEveryImageHasAGoodVerdict) {
  const auto group = two_images();
  Review good{.image_file = kA, .key = group.key, .relevance = Relevance::Relevant, .reason = "r"};
  Review other = good;
  other.image_file = kB;
  EXPECT_TRUE(review_group_cached(group, {good, other}));
  other.relevance = Relevance::Failed;
  EXPECT_FALSE(review_group_cached(group, {good, other}));
  // The relevance is set back to a value other than Failed, so that the old key is what this last
  // check refuses.
  other.relevance = Relevance::Uncertain;
  other.key = "old";
  EXPECT_FALSE(review_group_cached(group, {good, other}));
}

TEST(GroupReviewTest, GroupFailuresFailEveryImage) {
  const auto group = two_images();
  const std::string fine = group_reply(R"("relevance":"irrelevant","reason":"x")", R"("relevance":"irrelevant","reason":"y")");
  struct Case {
    std::string reply;
    std::string_view reason;  // empty: read
  };
  // The third row is the good reply padded with spaces to one byte over the limit, so its content
  // cannot be the cause. An object under reviews and a bare array both count as reviews missing,
  // not as broken JSON.
  const std::vector<Case> cases = {
      {"```json\n" + fine + "\n```", ""},
      {fine, ""},
      {fine + std::string(kMaxGroupReplyBytes + 1 - fine.size(), ' '), kReviewResponseExceedsLimit},
      {"not json", kInvalidGroupReviewJson},
      {R"({"reviews":{}})", kMissingGroupReviews},
      {"[]", kMissingGroupReviews},
  };
  for (const auto& c : cases) {
    const auto records = read_review_group_reply(group, c.reply);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
      EXPECT_EQ(record.key, group.key);
      // A readable row compares the reason with itself, which passes for whatever text it holds;
      // for those rows the relevance check below does the work. Failed records still carry the
      // group's key.
      EXPECT_EQ(record.reason, c.reason.empty() ? record.reason : std::string(c.reason)) << c.reply.substr(0, 40);
      EXPECT_EQ(record.relevance == Relevance::Failed, !c.reason.empty()) << c.reply.substr(0, 40);
    }
  }
}

TEST(GroupReviewTest, EachImageIsReadOnItsOwn) {
  const auto group = two_images();
  const std::string b_ok = R"("relevance":"uncertain","reason":"fine")";
  struct Case {
    std::string a;
    std::string reason;
  };
  // "failed" is a known value that a reply may not use, hence its own message; an unknown word or
  // a missing reason makes the response invalid. The last row is accepted: relevance may come as
  // an object with one null field, and the 600-character reason is cut to 500.
  const std::vector<Case> cases = {
      {R"("relevance":"failed","reason":"x")", std::string(kInvalidImageReviewVerdict)},
      {R"("relevance":"maybe","reason":"x")", std::string(kInvalidImageReviewResponse)},
      {R"("relevance":"relevant")", std::string(kInvalidImageReviewResponse)},
      {R"("relevance":{"irrelevant":null},"reason":")" + std::string(600, 'r') + "\"", std::string(500, 'r')},
  };
  for (const auto& c : cases) {
    const auto records = read_review_group_reply(group, group_reply(c.a, b_ok));
    EXPECT_EQ(records[0].reason, c.reason) << c.a;
    EXPECT_EQ(records[1].relevance, Relevance::Uncertain);
  }
  // Both entries for A would be fine alone. Because there are two, neither is used and A fails,
  // while B keeps its verdict.
  const std::string twice = R"({"reviews":[{"image_file":")" + kA + R"(","relevance":"relevant","reason":"a"},{"image_file":")" +
                            kA + R"(","relevance":"relevant","reason":"b"},{"image_file":")" + kB + "\"," + b_ok + "}]}";
  const auto records = read_review_group_reply(group, twice);
  EXPECT_EQ(records[0].reason, kMissingOrRepeatedImage);
  EXPECT_EQ(records[1].reason, "fine");
  // The single line lies about 899 seconds after the capture, so the image has no sentence to be
  // placed at, and even a well-formed relevant verdict fails.
  const std::vector silent = {review_line("far", 900'000, "Nothing near.")};
  const auto lonely = prepare_review_group(std::vector{review_image_of(kA, 1'000)}, ReviewTranscript(silent, 0), "p", "t");
  EXPECT_EQ(read_review_group_reply(lonely, R"({"reviews":[{"image_file":")" + kA + R"(","relevance":"relevant","reason":"r"}]})")[0].reason,
            kNoTranscriptForReview);
}

TEST(GroupReviewTest, PlacementChecksRunInOrder) {
  const auto group = two_images();
  const std::string b_ok = R"("relevance":"uncertain","reason":"fine")";
  struct Case {
    std::string answer;
    core::Json error;
  };
  const auto checks = [](std::vector<std::string> names, core::Json requested) {
    return core::Json{{"checks", names}, {"requested_position", requested}};
  };
  // Position 4 exists but belongs to B, while 9 is beyond the five sentences. Strings, 3.0 and -1
  // fail on type, before any lookup. An irrelevant image with position 5 breaks two rules and
  // lists both in this order. A null position means no placement and is no error.
  const std::vector<Case> cases = {
      {R"("relevance":"relevant","position":4)", checks({"position_not_allowed_for_image"}, 4)},
      {R"("relevance":"relevant","position":"3")", checks({"invalid_position_type"}, "3")},
      {R"("relevance":"relevant","position":3.0)", checks({"invalid_position_type"}, 3.0)},
      {R"("relevance":"relevant","position":-1)", checks({"invalid_position_type"}, -1)},
      {R"("relevance":"relevant","position":9)", checks({"unknown_position"}, 9)},
      {R"("relevance":"irrelevant","position":2)", checks({"placement_for_non_relevant_image"}, 2)},
      {R"("relevance":"irrelevant","position":5)",
       checks({"placement_for_non_relevant_image", "position_not_allowed_for_image"}, 5)},
      {R"("relevance":"relevant","position":null)", nullptr},
  };
  for (const auto& c : cases) {
    const auto records = read_review_group_reply(group, group_reply(c.answer + R"(,"reason":"why")", b_ok));
    EXPECT_EQ(records[0].placement_error, c.error) << c.answer;
    // A refused placement does not cost the image its review: the reason survives and just the
    // placement stays empty.
    EXPECT_EQ(records[0].reason, "why");
    EXPECT_FALSE(records[0].transcript_id);
  }
  const auto placed = read_review_group_reply(group, group_reply(R"("relevance":"relevant","position":2,"reason":"chart")", b_ok))[0];
  EXPECT_EQ(placed.transcript_id, "l1");
  EXPECT_EQ(placed.transcript_text, "Look here. The chart.");
  EXPECT_EQ(placed.placement_text, "The chart.");
  // Position 2 is the second sentence of l1. "Look here." takes 10 UTF-16 units and the space one
  // more, so it starts at 11.
  EXPECT_EQ(placed.placement_start_utf16, 11u);
  EXPECT_TRUE(placed.placement_error.is_null());
}

TEST(GroupReviewTest, ADuplicateMustPointAtARetainedRelevantImage) {
  const auto group = two_images();
  const std::string dup = R"("relevance":"irrelevant","reason":"copy","duplicate_of":")" + kA + "\"";
  struct Case {
    std::string a;
    std::string b;
    std::string b_reason;
  };
  // A null duplicate_of counts as absent. B's claim fails when A is itself marked as a duplicate,
  // when A is merely uncertain, when B calls itself relevant, and when B points at itself.
  const std::vector<Case> cases = {
      {R"("relevance":"relevant","reason":"r","duplicate_of":null)", dup, "copy"},
      {R"("relevance":"relevant","reason":"r")", dup, "copy"},
      {R"("relevance":"relevant","reason":"r","duplicate_of":")" + kB + "\"", dup, std::string(kInvalidDuplicateTarget)},
      {R"("relevance":"uncertain","reason":"r")", dup, std::string(kInvalidDuplicateTarget)},
      {R"("relevance":"relevant","reason":"r")", R"("relevance":"relevant","reason":"copy","duplicate_of":")" + kA + "\"",
       std::string(kInvalidDuplicateTarget)},
      {R"("relevance":"relevant","reason":"r")", R"("relevance":"irrelevant","reason":"copy","duplicate_of":")" + kB + "\"",
       std::string(kInvalidDuplicateTarget)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_review_group_reply(group, group_reply(c.a, c.b))[1].reason, c.b_reason) << c.a << " / " << c.b;
  }
}

TEST(GroupReviewTest, ImagesAreGroupedByEarliestCapture) {
  auto late = review_image_of(kA, 50);
  late.references.push_back(late.references.front());
  // A now has captures at 51 and 5, B one at 11. A sorts first through its earliest capture,
  // although its first reference is later than B's.
  late.references.back().captured_at_ms = 5;
  std::vector<VisualReference> candidates = {review_image_of(kB, 10).references[0], late.references[0], late.references[1]};
  auto images = unique_review_images(candidates);
  ASSERT_EQ(images.size(), 2u);
  // Before sorting, images stand in the order in which they first appear, so A is second and holds
  // both of its references.
  EXPECT_EQ(images[1].references.size(), 2u);
  sort_review_images(images);
  EXPECT_EQ(images[0].image_file, kA);
  std::vector<ReviewImage> seven(7, review_image_of(kA, 1));
  // Seven images in groups of at most five give five and two; the remainder is not spread evenly.
  const auto groups = chunk_review_groups(seven, 5);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].size(), 2u);
}

}  // namespace
}  // namespace quorvil::visual
