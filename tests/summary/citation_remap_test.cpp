// Citations and to-do references following a re-transcribed meeting to its new lines.
#include "summary/citation_remap.h"

#include <gtest/gtest.h>

#include "speaker_evidence/speaker_state.h"
#include "summary/citation_meeting.h"

namespace quorvil::summary {
namespace {

using storage::TranscriptLine;

// Checks how citations made against old transcript lines are placed on new ones. A passage is
// looked up by its quote, a line reference by text first and by time after that, and an item
// without passages position by position with its quotes. What cannot be placed is dropped instead
// of being pointed at some other line. The meeting tests at the end run the same remapping against
// stored files, where an attempt that is no longer current must change nothing.
TranscriptLine timed(std::string id, std::string text, std::uint64_t start, std::optional<std::uint64_t> end) {
  TranscriptLine line;
  line.id = std::move(id);
  line.text = std::move(text);
  line.timestamp = start;
  line.end_timestamp = end;
  return line;
}

TEST(CitationRemapTest, PassagesAreFoundAgainByTheirText) {
  const std::vector<TranscriptLine> kept = {timed("n1", "Budget is set. Ship on Friday.", 0, 10)};
  const TranscriptRemap same(kept, kept);
  const CitationPassage friday{"n1", 15, 30, "Ship on Friday."};
  // The first sentence has 14 units and a space follows, so the quote starts at 15 and ends at 30.
  // It is still at that place and keeps its offsets.
  EXPECT_EQ(same.relocate_passage(friday), friday);

  const std::vector<TranscriptLine> longer = {timed("x", "Well. Budget is set. Ship on Friday 😀 ok", 0, 10),
                                              timed("n1", "Nothing here", 20, 30)};
  const TranscriptRemap moved({}, longer);
  // The line with the same id no longer holds the quote, so it is found in another line, after the
  // six units of "Well. ".
  EXPECT_EQ(moved.relocate_passage(CitationPassage{"n1", 0, 14, "Budget is set."}),
            (CitationPassage{"x", 6, 20, "Budget is set."}));
  // The emoji before it takes two UTF-16 units, 36 to 38, which puts the quote at 39.
  EXPECT_EQ(moved.relocate_passage(CitationPassage{"n1", 0, 3, "ok"}), (CitationPassage{"x", 39, 41, "ok"}));

  const std::vector<TranscriptLine> twice = {timed("a", "Ship it", 0, 1), timed("b", "we ship it, ship it", 2, 3)};
  // A quote that occurs more than once has no clear place, and none is guessed.
  EXPECT_EQ(TranscriptRemap({}, twice).relocate_passage(CitationPassage{"z", 0, 7, "ship it"}), std::nullopt);
  // Occurrences do not overlap, and none spans two lines.
  const std::vector<TranscriptLine> runs = {timed("a", "aaa", 0, 1), timed("b", "ab", 2, 3)};
  EXPECT_EQ(TranscriptRemap({}, runs).relocate_passage(CitationPassage{"z", 0, 2, "aa"}),
            (CitationPassage{"a", 0, 2, "aa"}));
  // A blank quote is never searched for.
  EXPECT_EQ(TranscriptRemap({}, runs).relocate_passage(CitationPassage{"z", 0, 2, " "}), std::nullopt);
}

TEST(CitationRemapTest, ReferencesFollowTheirLines) {
  // o2 differs from n2 in case and in a double space. In time it shares 100 with n1 but just 10
  // with n2, so the first case shows text winning over time.
  const std::vector<TranscriptLine> old_lines = {
      timed("o1", "Budget is set. Ship on Friday.", 0, 10),
      timed("o2", "We will  SHIP on friday", 100, 200),
      timed("o3", "ship on Friday", 5000, std::nullopt),
      timed("o4", "zzz unmatched words", 300, 400),
      timed("o5", "nothing alike", 9000, 9000),
  };
  const std::vector<TranscriptLine> new_lines = {
      timed("n3", "Budget is set. Ship on Friday.", 0, 10),
      timed("n1", "Let's ship on Friday.", 90, 210),
      timed("n2", "We will ship on Friday", 150, 160),
      timed("n4", "Other talk", 250, 450),
  };
  struct Case {
    std::vector<std::string> references;
    std::vector<std::string> remapped;
  };
  // A result is listed once even if several references lead to it, as in the last case, where o2
  // twice and o3 become a single n2.
  const Case cases[] = {
      // Equal after normalising beats a longer overlap in time.
      {{"o2"}, {"n2"}},
      // All three contain the text (14 bytes), none overlaps: the latest line.
      {{"o3"}, {"n2"}},
      // Only time: the longest overlap.
      {{"o4"}, {"n4"}},
      {{"o5"}, {}},
      {{"missing"}, {}},
      // A passage that now covers its whole line is named by the line id.
      {{"o1#passage:0:30"}, {"n3"}},
      {{"o1#passage:15:30"}, {"n3#passage:15:30"}},
      {{"o1#passage:0:99"}, {}},
      {{"o2", "o2", "o3"}, {"n2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remap_cited_ids(c.references, old_lines, new_lines), c.remapped) << c.references.front();
  }
  // Without its old line a bare id has neither text nor time to match by, and without new lines
  // there is nothing to match.
  EXPECT_TRUE(remap_cited_ids({"o2"}, {}, new_lines).empty());
  EXPECT_TRUE(remap_cited_ids({"o2"}, old_lines, {}).empty());
}

TEST(CitationRemapTest, LegacyItemsMatchLineByLine) {
  const std::vector<TranscriptLine> old_lines = {timed("o1", "Plan the launch", 0, 10),
                                                 timed("o2", "Hire two people", 10, 20)};
  // None of these times overlap the old ones, so text decides every match here. n1 and n2 differ
  // only in case and tie for "Hire two people".
  const std::vector<TranscriptLine> new_lines = {timed("n1", "hire two people", 500, 600),
                                                 timed("n2", "Hire two people", 700, 800),
                                                 timed("n3", "  Plan the launch ", 900, 1000)};
  const TranscriptRemap remap(old_lines, new_lines);
  const std::vector<SummaryCitationItem> items = {
      // The second position has no quote: its old line's text alone finds n2 (the later of two
      // equal lines); the first position's quote finds n3.
      SummaryCitationItem{"Launch", {"o1", "o2"}, {"Plan the launch"}, true, std::nullopt},
      // Both positions score the same on n1 and n2: the second takes the line not yet taken.
      SummaryCitationItem{"Hiring", {"o2", "o2"}, {}, false, std::nullopt},
      SummaryCitationItem{"Kept quotes", {"gone"}, {"", "no such words"}, false, std::nullopt},
      SummaryCitationItem{"Dropped", {"gone"}, {""}, false, std::nullopt},
      SummaryCitationItem{"Passages", {}, {}, false,
                          std::vector<CitationPassage>{{"o9", 0, 4, "Plan"}, {"o9", 0, 4, "nowhere"}}},
      SummaryCitationItem{"No passage left", {"o1"}, {"x"}, false, std::vector<CitationPassage>{{"o1", 0, 1, "q"}}},
  };
  // Six items become five. "Kept quotes" loses its reference but survives through its one quote
  // with text, while "Dropped" has only an empty quote and goes. A position without a quote
  // receives the text of its new line.
  const std::vector<SummaryCitationItem> expected = {
      SummaryCitationItem{"Launch", {"n3", "n2"}, {"Plan the launch", "Hire two people"}, true, std::nullopt},
      SummaryCitationItem{"Hiring", {"n2", "n1"}, {"Hire two people", "hire two people"}, false, std::nullopt},
      SummaryCitationItem{"Kept quotes", {}, {"", "no such words"}, false, std::nullopt},
      SummaryCitationItem{"Passages", {"n3"}, {"Plan"}, false, std::vector<CitationPassage>{{"n3", 2, 6, "Plan"}}},
      SummaryCitationItem{"No passage left", {}, {}, false, std::vector<CitationPassage>{}},
  };
  EXPECT_EQ(remap.remap_items(items), expected);

  // Without old lines the quotes still find their lines and passages still move.
  const std::vector<SummaryCitationItem> quoted = {
      SummaryCitationItem{"Q", {"o1"}, {"Plan the launch"}, false, std::nullopt},
      SummaryCitationItem{"P", {}, {}, false, std::vector<CitationPassage>{{"o1", 0, 4, "Plan"}}}};
  const std::vector<SummaryCitationItem> placed = {
      SummaryCitationItem{"Q", {"n3"}, {"Plan the launch"}, false, std::nullopt},
      SummaryCitationItem{"P", {"n3"}, {"Plan"}, false, std::vector<CitationPassage>{{"n3", 2, 6, "Plan"}}}};
  EXPECT_EQ(TranscriptRemap({}, new_lines).remap_items(quoted), placed);
}

// Runs the remapping on a stored meeting, with the transcript lines and names handed over by
// with_consistent_speaker_state.
class CitationRemapMeetingTest : public testing::CitationMeetingTest {
 public:
  // Writes the given id as the meeting's stored attempt, but the returned reference names "a"
  // whatever the id is. So attempt("b") gives a superseded reference and attempt("a") a current
  // one.
  storage::BatchAttemptRef attempt(const std::string& id) {
    write(folder("m1") / "batch-attempt.json", R"({"schemaVersion":1,"attemptId":")" + id + R"(","automaticEligible":false})");
    storage::BatchAttemptRef ref;
    ref.session_id = "m1";
    ref.session_dir = folder("m1");
    ref.storage_root = dir() / "sessions";
    ref.account_id = kUser;
    ref.attempt_id = "a";
    ref.speaker_revision = m_names.revision;
    return ref;
  }

  storage::StorageResult<CitationRemapOutcome> remap(const storage::BatchAttemptRef& ref,
                                                      const std::vector<SummaryCitationItem>& items,
                                                      const std::vector<TranscriptLine>& old_lines) {
    // The callback keeps the result of the remapping here and reports success itself. A failed
    // remapping therefore reaches the caller through outcome, and the check on ran covers reading
    // the state.
    storage::StorageResult<CitationRemapOutcome> outcome = CitationRemapOutcome::NothingToRemap;
    auto ran = speaker_evidence::with_consistent_speaker_state(root(), "m1", [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
      outcome = remap_summary_citations(pinned, "m1", ref, items, old_lines, state.lines, state.names);
      return storage::StorageStatus{};
    });
    EXPECT_TRUE(ran) << ran.error().message();
    return outcome;
  }
};

TEST_F(CitationRemapMeetingTest, ASupersededAttemptLeavesEveryFile) {
  const auto ref = attempt("b");
  const std::vector<TranscriptLine> old_lines = {timed("o1", "We agreed on the plan.", 0, 30000)};
  const std::vector<SummaryCitationItem> items = {SummaryCitationItem{"Plan", {"o1"}, {}, false, std::nullopt}};
  // Taken after attempt() has written its file, so that write does not show up as a change.
  const auto before = files();
  EXPECT_EQ(remap(ref, items, old_lines), CitationRemapOutcome::AttemptSuperseded);
  EXPECT_EQ(files(), before);

  // Replaces the stored attempt id, which makes the same reference current. With no items there is
  // still nothing to do; with one the file is written.
  const auto current = attempt("a");
  EXPECT_EQ(remap(current, {}, old_lines), CitationRemapOutcome::NothingToRemap);
  EXPECT_EQ(remap(current, items, old_lines), CitationRemapOutcome::Rewritten);
  // The old line equals l1 in text and time. The item had no quote, so it receives the text of the
  // new line.
  EXPECT_EQ(file("data/summary_citations.json"),
            summary_citations_indented({SummaryCitationItem{"Plan", {"l1"}, {"We agreed on the plan."}, false, std::nullopt}})
                .value());
}

}  // namespace
}  // namespace quorvil::summary
