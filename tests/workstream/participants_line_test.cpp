// The participants line of a summary built from the speakers and the model's clean-up.
#include <gtest/gtest.h>

#include "summary/reference_tags.h"
#include "workstream/participants_line.h"

namespace quorvil::workstream {
namespace {

storage::TranscriptLine spoken(std::string speaker, std::string provider_id, std::uint64_t start,
                                std::optional<std::uint64_t> end, std::string text = "words") {
  storage::TranscriptLine line;
  line.id = "l" + std::to_string(start);
  line.speaker = std::move(speaker);
  line.speaker_identity = storage::SpeakerIdentity{"a1", std::move(provider_id)};
  line.timestamp = start;
  line.end_timestamp = end;
  line.text = std::move(text);
  return line;
}

TEST(ParticipantsLineTest, SpeakersByTimeThenCleanedNames) {
  ParticipantCleanup cleanup;
  cleanup.names_by_label = {{"Dana Li (Guest)", "Dana Li"}, {"Room 4", std::nullopt}, {"Zed", "Zed"}};
  cleanup.cleaned_names = {"Dana Li", "Zed"};
  // Dana's two spellings share s1, and their overlapping ranges count once: 0 to 1500 is 1,500,
  // not 2,000, which ties with Bo instead of passing him. Room 4 is cleaned to no name and Eve's
  // text is blank, so neither is listed despite 9,000 each.
  std::vector<storage::TranscriptLine> lines = {
      spoken("dana li (guest)", "s1", 0, 1000),  spoken("Dana Li (Guest)", "s1", 500, 1500),  // 1,500 in all
      spoken("Bo", "s2", 0, 1500),               spoken("Room 4", "s3", 0, 9000),
      spoken("Cy", "s4", 100, std::nullopt),     spoken("Eve", "s5", 0, 9000, "  "),
  };
  lines.push_back(storage::TranscriptLine{});  // no identity
  const auto list = build_participant_list(lines, cleanup);
  ASSERT_TRUE(list.has_value());
  // Bo precedes Dana Li on the tie although her line comes first. Cy, without an end time, follows
  // them, and Zed, a cleaned name nobody spoke under, comes last.
  EXPECT_EQ(list->attendees, (std::vector<std::string>{"Bo", "Dana Li", "Cy", "Zed"}));
  EXPECT_EQ(list->identities.size(), 4u);
  EXPECT_EQ(list->cleaned_labels, cleanup.names_by_label);

  const summary::Language& english = summary::built_in_languages()[0];
  // The placeholder's line goes with the spaces around it, while the line breaks of its neighbours
  // stay as they were.
  EXPECT_EQ(insert_participants_line("# S\r\n {{participants}} \r\nEnd", english, lines, cleanup, true),
            "# S\r\n## Participants\n\n" + summary::participants_reference_tag(*list) + "\r\nEnd");
  // Without a clean-up, with the last argument false or with nobody to list, the placeholder's
  // line disappears together with its line break.
  EXPECT_EQ(insert_participants_line("# S\n{{participants}}\nEnd", english, lines, std::nullopt, true), "# S\nEnd");
  EXPECT_EQ(insert_participants_line("# S\n{{participants}}\nEnd", english, lines, cleanup, false), "# S\nEnd");
  EXPECT_EQ(insert_participants_line("{{participants}}", english, {}, ParticipantCleanup{}, true), "");
}

}  // namespace
}  // namespace quorvil::workstream
