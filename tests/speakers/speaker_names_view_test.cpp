// The speaker names view: loaded for a meeting id, built from its speaker state, written as the
// compact answer every speaker-name command gives.
#include "speakers/speaker_names_view.h"

#include <gtest/gtest.h>

#include "summary/citation_meeting.h"
#include "support/meeting_fixture.h"

namespace quorvil::speakers {
namespace view_test {

class SpeakerNamesViewTest : public sessions::MeetingStoreTest {
 public:
  // The meeting has one transcript line and no speaker-names file, notes or summary, so each test
  // starts from the barest view and adds what it needs.
  SpeakerNamesViewTest() {
    make_meeting("m1", storage::SessionState::Completed);
    auto first = line("l1", "We ship on \"Friday\".", "Ann");
    first.timestamp = 1000;
    write(data("m1") / "transcript.json", *storage::serialize_transcript_lines_pretty({first}));
  }
};

// With no stored names the revision is 0, and the line's identity is made from its own speaker
// text: attempt "legacy" with provider id "Ann". Absent notes and preview are written as null,
// while citations stay an empty list. Comparing the full text also fixes the order of the keys.
TEST_F(SpeakerNamesViewTest, WrittenCompactWithNullsForWhatIsAbsent) {
  auto view = load_speaker_names_view(root(), "m1");
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(write_speaker_names_view(*view),
            R"({"sessionId":"m1","revision":0,"transcript":[{"speakerIdentity":{"attemptId":"legacy","providerSpeakerId":"Ann"},"id":"l1",)"
            R"("timestamp":1000,"speaker":"Ann",)"
            R"("text":"We ship on \"Friday\"."}],"summaryStale":false,"notes":null,"summaryPreview":null,)"
            R"("citations":[]})");
}

TEST_F(SpeakerNamesViewTest, CarriesNotesCitationsAndTheAnsweringCommandsPreview) {
  write(folder("m1") / "summary.md", "S");
  // The stored note has its keys in alphabetical order, but the view writes id and sessionId
  // first, so the expected text below differs in order from this file.
  write(data("m1") / "notes.json",
        R"({"notes":[{"content":"S","createdAt":"c","id":"n","isEdited":false,"sessionId":"m1","updatedAt":"u"}],)"
        R"("summary":"S"})");
  write(data("m1") / "summary_citations.json",
        R"({"items":[{"bulletText":"B","lineIds":["l1"],"quotes":["q"],"actionItem":true,"passages":[]}]})");
  auto view = load_speaker_names_view(root(), "m1");
  ASSERT_TRUE(view) << view.error().message();
  // Loading leaves the preview empty; the caller fills it in before writing, which the next line
  // imitates.
  EXPECT_FALSE(view->summary_preview);
  // The values follow the order of the written keys: speaker revision 2, names stale, session,
  // attempt, start at 5, recording stopped at 6, state and content.
  view->summary_preview = SummaryPreview{2, true, "m1", "a1", 5, 6, "interrupted", "Draft"};
  std::string text = write_speaker_names_view(*view);
  EXPECT_NE(text.find(R"("notes":[{"id":"n","sessionId":"m1","content":"S","isEdited":false,"createdAt":"c",)"
                      R"("updatedAt":"u"}],"summaryPreview":{"speakerRevision":2,"speakerNamesStale":true,)"
                      R"("sessionId":"m1","attemptId":"a1","startedAtMs":5,"recordingStoppedAtMs":6,)"
                      R"("state":"interrupted","content":"Draft"},"citations":[{"bulletText":"B","lineIds":["l1"],)"
                      R"("quotes":["q"],"actionItem":true,"passages":[]}]})"),
            std::string::npos)
      << text;
}

TEST_F(SpeakerNamesViewTest, RefusedIdsAndMissingRecord) {
  // Path separators, the two dot names and the empty id are refused with one shared message, so an
  // id cannot lead outside the meetings' folder.
  for (const char* id : {"a/b", "a\\b", ".", "..", ""}) {
    auto view = load_speaker_names_view(root(), id);
    ASSERT_FALSE(view) << id;
    EXPECT_EQ(view.error().message(), "Invalid path: Invalid session ID") << id;
  }
  // Speaker files without session.json: the record's read error.
  std::filesystem::create_directories(data("m2"));
  std::filesystem::copy_file(data("m1") / "transcript.json", data("m2") / "transcript.json");
  auto view = load_speaker_names_view(root(), "m2");
  ASSERT_FALSE(view);
  // Comparing with the metadata loader's own error shows that it is passed on unchanged, without
  // repeating its text here.
  EXPECT_EQ(view.error(), storage::load_session_metadata(root(), "m2").error());
}

// A meeting with named speakers and a summary document: the view takes the state's revision,
// display names, rendered citations and staleness as they are.
class SpeakerNamesViewDocumentTest : public summary::testing::CitationMeetingTest {};

TEST_F(SpeakerNamesViewDocumentTest, TakesTheSpeakerStateAsItIs) {
  create_document();
  auto view = load_speaker_names_view(root(), "m1");
  ASSERT_TRUE(view) << view.error().message();
  auto state = speaker_evidence::load_speaker_state(root(), "m1");
  ASSERT_TRUE(state) << state.error().message();
  // Revision 4 comes from the fixture's stored names. The comparisons with a separately loaded
  // state show that the view does no rendering of its own that could drift from it.
  EXPECT_EQ(view->revision, 4u);
  EXPECT_EQ(view->transcript, state->lines);
  EXPECT_EQ(view->transcript[0].speaker, "A. Lee");
  EXPECT_EQ(view->citations, state->citations);
  ASSERT_EQ(view->citations.size(), 2u);
  EXPECT_EQ(view->citations[0].bullet_text, "A. Lee agreed on the plan");
  EXPECT_FALSE(view->summary_stale);
  EXPECT_EQ(view->notes, state->notes);

  // A transcript changed after the summary was made.
  m_lines[1].text = "Bo writes it.";
  write_realtime_transcript("m1", m_lines);
  view = load_speaker_names_view(root(), "m1");
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_TRUE(view->summary_stale);
  EXPECT_NE(write_speaker_names_view(*view).find(R"("revision":4,)"), std::string::npos);
  EXPECT_NE(write_speaker_names_view(*view).find(R"(,"summaryStale":true,"notes":[{"id":"note-m1",)"),
            std::string::npos)
      << write_speaker_names_view(*view);
}

}  // namespace view_test
}  // namespace quorvil::speakers
