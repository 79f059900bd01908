// The correction preview through `preview_memory_correction`: what it counts in the transcript
// and the summary (the participant line once), the spellings the notes suggest, its refusals
// and its stamp, with nothing written.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "speaker_evidence/speaker_state.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"
#include "support/session_command_fixture.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary_commands/term_correction_request.h"

namespace quorvil::vocabulary_commands {
namespace {

using core::Json;

// Asks for previews of a correction and checks the counts, the suggested spellings, the stamp and
// the refusals. The fixture's meeting has two transcript lines; tests replace the transcript, the
// summary or the model's notes and preview again. The preview() helper expects an answer and
// refusal() expects an error code, and both send the same request form. Counts depend on the notes
// as well as the stored text, since a line is also looked at as the notes correct it.
class MemoryCorrectionPreviewTest : public sessions::SessionCommandTest {
 public:
  MemoryCorrectionPreviewTest() {
    make_meeting("m1", storage::SessionState::Completed);
    write_realtime_transcript("m1", {line("l1", "jon and Jon met John.", "Al"), line("l2", "Akme ships.", "Bo")});
  }

  // The summary goes through create_summary_document because a summary.md merely written into the
  // folder is refused as a legacy one. The speaker state is loaded for the names and lines the
  // document is made with.
  void write_summary(std::string_view text) const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    ASSERT_TRUE(state);
    ASSERT_TRUE(summary::create_summary_document(root(), "m1", text, {}, state->names, state->lines));
  }
  void write_model_notes(const std::vector<vocabulary::CorrectionNote>& notes) const {
    write(data("m1") / "correction_notes.json", vocabulary::serialize_correction_notes(notes).value());
  }
  // The variants keep their order, and the answer lists its counts in that same order.
  static Json request(const TermCorrectionRequest& r) {
    return Json{{"sessionId", r.session_id}, {"original", r.original}, {"canonical", r.canonical}, {"variants", r.variants}};
  }
  Json preview(const TermCorrectionRequest& r) {
    return call("preview_memory_correction", {{"expectedUserId", kUser}, {"request", request(r)}});
  }
  std::string refusal(const TermCorrectionRequest& r) {
    return rejection("preview_memory_correction", {{"expectedUserId", kUser}, {"request", request(r)}});
  }
};

TEST_F(MemoryCorrectionPreviewTest, CountsEveryPlaceTheCorrectionWouldChangeAndAnswersInItsKeyOrder) {
  const Json answer = preview({"m1", "Jon", "John", {"jon", "Akme"}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"stamp", "variants", "suggestedVariants"}));
  // "jon" counts 2 in "jon and Jon met John.": case is ignored and "John" is not a match. "Akme"
  // counts 1, in the second line. There is no summary, so its counts are 0.
  EXPECT_EQ(answer.at("variants"), (Json{{{"term", "jon"}, {"transcriptCount", 2}, {"summaryCount", 0}},
                                         {{"term", "Akme"}, {"transcriptCount", 1}, {"summaryCount", 0}}}));
  EXPECT_EQ(answer.at("suggestedVariants"), Json::array());

  // Computed again after the preview, the stamp is the same, so the preview changed nothing that
  // the stamp covers.
  auto stamp = correction_stamp(root(), {"m1", "Jon", "John", {"jon", "Akme"}});
  ASSERT_TRUE(stamp);
  EXPECT_EQ(answer.at("stamp"), *stamp);
  EXPECT_EQ(stamp->size(), 64U);
  // The preview leaves no edits file behind.
  EXPECT_FALSE(std::filesystem::exists(data("m1") / "vocabulary_edits.json"));
}

// Each line is corrected on its own: a spelling the notes would complete on the next line is not
// taken as already standing across the line's end.
TEST_F(MemoryCorrectionPreviewTest, ALineCountsItsStoredOrItsCorrectedPlacesWhicheverAreMore) {
  // The note turns "Smith" into "Jon Smith". The first line has one "Jon" stored and corrected.
  // The second has one stored, but two once it reads "Jon Smith agreed, Jon too.", so the total is
  // 1 + 2 = 3.
  write_model_notes({{"Smith", "Jon Smith", "heard", {}, {}}});
  write_realtime_transcript("m1", {line("l1", "We met Jon", "Al"), line("l2", "Smith agreed, Jon too.", "Bo")});
  EXPECT_EQ(preview({"m1", "Jon", "John", {"Jon"}}).at("variants")[0].at("transcriptCount"), 3);
}

TEST_F(MemoryCorrectionPreviewTest, TheParticipantLineCountsOnlyTheNamesItWouldRespell) {
  const summary::ParticipantList attendees{{"Jon", "Al"}, {}, {}};
  struct Case {
    const char* name;
    std::string summary;
    int count;
  };
  // On the participant line a name counts when the whole name is the spelling: "Jon" does, "Jon
  // Smith" does not. In the body "Jon" counts as a word even within "Jon Smith". In the case with
  // blank lines, the line "Jon, Al" gives 1 and "Jon again." below it gives 1 more, so 2.
  const Case cases[] = {
      {"participant line of longer names", "## Participants\n\nJon Smith, Al\n", 0},
      {"the German heading in an English meeting", "## Teilnehmende\n\nJon Smith, Al\n", 0},
      {"another heading counts the line from the body", "## Notes\n\nJon Smith, Al\n", 1},
      {"a name of the participant line", "## Participants\nJon, Al\n", 1},
      {"blank lines keep the heading, later lines count", "## Participants\n\n\nJon, Al\nJon again.\n", 2},
      {"the participants tag", "## Participants\n\n" + summary::participants_reference_tag(attendees) + "\n", 1},
  };
  for (const auto& c : cases) {
    write_summary(c.summary);
    // Original and canonical are the same here, and the variant "Jon" is still counted.
    const Json answer = preview({"m1", "John", "John", {"Jon"}});
    EXPECT_EQ(answer.at("variants")[0].at("summaryCount"), c.count) << c.name;
  }
}

TEST_F(MemoryCorrectionPreviewTest, SuggestsTheNotesFurtherSpellingsThatOccur) {
  std::vector<vocabulary::CorrectionNote> notes = {{"jon", "Jonathan", "heard", {}, {}},
                                                   {"JON", "Jonny", "heard", {}, {}},
                                                   {"Jon", "Jonas", "heard", {}, {}},
                                                   {"Jon", "JOHN", "heard", {}, {}}};
  write_model_notes(notes);
  write_realtime_transcript("m1", {line("l1", "jon and Jonny met Jonas.", "Al")});
  // Jonathan from the corrected line, Jonny from the stored one; Jonas is a requested spelling
  // ignoring case and JOHN the canonical one.
  EXPECT_EQ(preview({"m1", "Jon", "John", {"jonas"}}).at("suggestedVariants"), (Json{"Jonathan", "Jonny"}));

  // The line now holds neither a noted spelling nor one its correction would bring in, so the same
  // notes suggest nothing.
  write_realtime_transcript("m1", {line("l1", "Nothing to see.", "Al")});
  EXPECT_EQ(preview({"m1", "Jon", "John", {}}).at("suggestedVariants"), Json::array());

  notes.clear();
  std::string text;
  // Builds nine notes, "Jonax" to "Jonix", and a line in which all nine corrected spellings occur,
  // one more than is suggested.
  for (int i = 0; i < 9; ++i) {
    notes.push_back({"Jon", fmt::format("Jon{}x", static_cast<char>('a' + i)), "heard", {}, {}});
    text += notes.back().corrected + " ";
  }
  write_model_notes(notes);
  write_realtime_transcript("m1", {line("l1", text, "Al")});
  const Json suggested = preview({"m1", "Jon", "John", {}}).at("suggestedVariants");
  // Eight is the most that is suggested. They follow the order of the notes, so the ninth,
  // "Jonix", is the one left out.
  ASSERT_EQ(suggested.size(), 8U);
  EXPECT_EQ(suggested[0], "Jonax");
  EXPECT_EQ(suggested[7], "Jonhx");
}

TEST_F(MemoryCorrectionPreviewTest, RefusesWhatCannotBePreviewed) {
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(fmt::format("Akm{}", static_cast<char>('a' + i)));
  // The first eight of the nine, "Akma" to "Akmh": the largest number of variants accepted. One
  // more makes the correction invalid.
  const std::vector<std::string> eight(nine.begin(), nine.end() - 1);
  EXPECT_EQ(preview({"m1", "Akme", "Acme", eight}).at("variants").size(), 8U);
  EXPECT_EQ(refusal({"m1", "Akme", "Acme", nine}), "memory:invalid_correction");
  // A variant may not be the canonical spelling itself.
  EXPECT_EQ(refusal({"m1", "Akme", "Acme", {"Acme"}}), "memory:invalid_correction");
  // A session id that is a path out of the folder is a failed correction, not an invalid one.
  EXPECT_EQ(refusal({"../m1", "Akme", "Acme", {}}), "memory:correction_failed");
  EXPECT_EQ(rejection("preview_memory_correction", {{"expectedUserId", kUser + 1}, {"request", request({"m1", "Akme", "Acme", {}})}}),
            "memory:account_changed");
  // The key "x" is not part of a request. The rejection is a message instead of a fixed code, so
  // the test just looks for the argument's name in it.
  const std::string unknown_key = rejection(
      "preview_memory_correction",
      {{"expectedUserId", kUser},
       {"request", {{"sessionId", "m1"}, {"original", "A"}, {"canonical", "B"}, {"variants", Json::array()}, {"x", 1}}}});
  EXPECT_NE(unknown_key.find("request"), std::string::npos) << unknown_key;

  make_meeting("m1", storage::SessionState::Paused);
  EXPECT_EQ(refusal({"m1", "Akme", "Acme", {}}), "memory:meeting_busy");
  // Unlike a paused meeting, a ready one can be previewed. It also has to be ready for the next
  // refusal, which would otherwise be the busy one. No variants give an empty array.
  make_meeting("m1", storage::SessionState::Ready);
  EXPECT_EQ(preview({"m1", "Akme", "Acme", {}}).at("variants"), Json::array());

  // Written straight to the folder, without create_summary_document, this is the form the preview
  // refuses even when the request is valid.
  write(folder("m1") / "summary.md", "# Meeting Summary\n\nAkme ships.\n");
  EXPECT_EQ(refusal({"m1", "Akme", "Acme", {}}), "memory:legacy_summary");
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
