// The stored-meeting evidence questions of the whole-monitor case over small reference lists.
#include "selfcheck/whole_monitor/meeting_evidence.h"

#include <gtest/gtest.h>

#include "support/whole_monitor_meeting.h"

namespace quorvil::selfcheck {
namespace meeting_evidence_test {

constexpr auto reference = &testing::meeting_reference;

TEST(MeetingEvidence, TheCueWordsAndTheManualScreenshots) {
  EXPECT_TRUE(missing_cue_word("cobalt meadow crimson"));
  EXPECT_FALSE(missing_cue_word("a cobalt meadow, a crimson valley"));
  std::vector<storage::TranscriptLine> lines(2);
  lines[0].text = "cobalt";
  lines[1].text = "meadow";
  EXPECT_EQ(transcript_line_texts(lines), (std::vector<std::string_view>{"cobalt", "meadow"}));

  const auto manual_cues = reference("manual:1", "Crimson VALLEY", "m.png");
  EXPECT_TRUE(has_manual_reference({manual_cues}));
  EXPECT_FALSE(has_incognito_cue_reference({manual_cues}));
  EXPECT_TRUE(has_manual_reference({reference("manual:", "", "a.png")}));
  EXPECT_FALSE(has_manual_reference({reference("manual", "", "a.png")}));
  EXPECT_TRUE(has_incognito_cue_reference({reference("manual", "A Crimson Valley", "a.png")}));
  EXPECT_FALSE(has_incognito_cue_reference({reference("line-1", "crimson only", "a.png")}));
}

TEST(MeetingEvidence, TheRepresentativeReference) {
  sealed_case::Proof proof;
  proof.image_transcript_id = "line-2";
  proof.image_file = "b.png";
  const std::vector<visual::VisualReference> references = {
      reference("manual:1", "crimson valley", "m.png"),
      reference("line-2", "crimson valley", "other.png"),
      reference("line-1", "CRIMSON Valley", "a.png"),
      reference("line-2", "the Crimson valley", "b.png"),
  };
  struct Case {
    const char* name;
    std::optional<sealed_case::Proof> proof;
    std::set<std::string> saved;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"the proof's reference", proof, {}, "b.png"},
      {"the first saved one without a proof", std::nullopt, {"a.png", "b.png"}, "a.png"},
      {"nothing saved", std::nullopt, {}, std::nullopt},
      {"only the manual one saved", std::nullopt, {"m.png"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = find_representative_reference(references, c.proof, c.saved);
    EXPECT_EQ(found ? std::optional(found->image_file) : std::nullopt, c.chosen) << c.name;
  }
  // The proof's transcript id on another image is not chosen, even with both cue words.
  EXPECT_FALSE(find_representative_reference({references[1]}, proof, {"other.png"}));
}

}  // namespace meeting_evidence_test
}  // namespace quorvil::selfcheck
