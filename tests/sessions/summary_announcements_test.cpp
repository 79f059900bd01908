/*
 * Checks when a produced summary is announced or published and when it is held back because the
 * meeting has moved on. The fixture stores a meeting whose transcript, summary and notes agree. A
 * publication takes a snapshot of that state, made before the summary is generated, and writes
 * nothing if the speaker names, notes or transcript differ by then. Being overtaken is an ordinary
 * answer, false or no text, and not an error, so callers must look at the value as well as at
 * success.
 */
#include "sessions/summary_announcements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "speaker_evidence/speaker_state.h"
#include "summary/notes_event.h"
#include "support/run_task.h"
#include "support/session_command_fixture.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;
using summary::MeetingNote;
using testing::run;
using enum storage::SessionState;

class SummaryAnnouncementsTest : public SessionCommandTest {
 protected:
  static inline const std::string kId = "m1";

  SummaryAnnouncementsTest() {
    make_meeting(kId, Ready);
    write_realtime_transcript(kId, {line("l1", "We agreed on the budget.")});
    const std::vector<MeetingNote> notes = {{"n1", kId, "A", false, "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"}};
    write(folder(kId) / "summary.md", "A");
    // The notes file is written for the same text "A" that summary.md holds, so the meeting starts
    // out consistent.
    write(data(kId) / "notes.json", summary::meeting_notes_file_text(notes, "A"));
  }

  // Takes the snapshot from the files as they are now. It must be called before the change under
  // test, or the comparison would find nothing different.
  SummaryExpectation expectation() {
    auto state = speaker_evidence::load_speaker_state(root(), kId);
    EXPECT_TRUE(state) << state.error().message();
    return SummaryExpectation{state->names.revision, state->summary_text, state->notes, state->lines};
  }
  // Maps each file's path to its content for the whole meeting folder, so comparing two results
  // shows files added, removed or rewritten.
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder(kId))) {
      if (entry.is_regular_file()) out[entry.path().string()] = read(entry.path());
    }
    return out;
  }
};

TEST_F(SummaryAnnouncementsTest, ASupersededAttemptAnnouncesNothing) {
  // The meeting has no attempt "old" stored by this test, so the reference is not its current one
  // and the summary counts as superseded.
  storage::BatchAttemptRef old;
  old.session_id = kId;
  old.session_dir = folder(kId);
  old.storage_root = dir() / "sessions";
  old.account_id = kUser;
  old.attempt_id = "old";
  auto answer = announce_produced_summary_note(m_harness.app(), root(), kId, old, "New summary", "2026-03-02T09:00:00Z");
  ASSERT_TRUE(answer) << answer.error().message();
  // False with no events: the call itself went well, but nothing was announced.
  EXPECT_FALSE(*answer);
  EXPECT_TRUE(events().empty());
}

TEST_F(SummaryAnnouncementsTest, ASummaryNoteIsAnnouncedWithTheCheckedNotes) {
  // Without stored notes or a summary file, the announced note has to come from the text passed
  // in. Its id is "note-" and the meeting id, giving "note-m1", and both of its times are the
  // given one.
  fs::remove(data(kId) / "notes.json");
  fs::remove(folder(kId) / "summary.md");
  auto answer =
      announce_produced_summary_note(m_harness.app(), root(), kId, std::nullopt, "New summary", "2026-03-02T09:00:00Z");
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_TRUE(*answer);
  const auto produced = payloads(std::string(summary::kNotesProducedEvent));
  ASSERT_EQ(produced.size(), 1u);
  EXPECT_EQ(produced[0]["sessionId"], kId);
  EXPECT_EQ(produced[0]["notes"], Json::array({{{"id", "note-m1"},
                                                {"sessionId", kId},
                                                {"content", "New summary"},
                                                {"isEdited", false},
                                                {"createdAt", "2026-03-02T09:00:00Z"},
                                                {"updatedAt", "2026-03-02T09:00:00Z"}}}));
}

TEST_F(SummaryAnnouncementsTest, AnInvalidIdIsRefused) {
  // The snapshot comes from the valid meeting, which leaves the id as the one thing to refuse.
  auto answer = publish_summary_if_unchanged(root(), "../m1", expectation(), "Summary", {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), "Invalid path: Invalid session ID");
}

TEST_F(SummaryAnnouncementsTest, AChangeSinceTheGenerationStopsThePublication) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"a note edited", [this] {
         // Goes through the manager, as a user's edit would, rather than writing the notes file
         // directly.
         MeetingNote note{"n1", kId, "Edited", true, "", "2026-03-02T09:00:00Z"};
         auto stored = run(m_manager->update_session_note(kId, note));
         ASSERT_TRUE(stored) << stored.error().message();
       }},
      {"a speaker renamed",
       [this] { write(data(kId) / "speaker_names.json", R"({"schemaVersion":1,"revision":1,"assignments":[]})"); }},
      {"the transcript changed", [this] { write_realtime_transcript(kId, {line("l1", "We agreed on nothing.")}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew in each round, after the earlier cases have left their changes behind, so that a
    // round tests its own change alone.
    const auto expected = expectation();
    c.change();
    // Taken after the change, so the comparison below covers what the publication attempt does and
    // not the change itself.
    const auto before = files();
    auto answer = publish_summary_if_unchanged(root(), kId, expected, "Generated summary.", {});
    ASSERT_TRUE(answer) << answer.error().message();
    // No text means the publication was stopped; the generated summary is dropped and the user's
    // newer state stays.
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(files(), before);
  }
}

TEST_F(SummaryAnnouncementsTest, WithNothingChangedTheSummaryIsPublishedWithItsCitations) {
  summary::SummaryCitationItem cited;
  cited.bullet_text = "Generated summary.";
  cited.line_ids = {"l1"};
  // The quote has to be words of line l1, "We agreed on the budget.", which the fixture stored.
  cited.quotes = {"the budget"};
  cited.passages = std::vector<summary::CitationPassage>{{"l1", 14, 24, "the budget"}};
  // The snapshot is made right at the call, so nothing can differ and the summary replaces the old
  // text "A".
  auto answer = publish_summary_if_unchanged(root(), kId, expectation(), "Generated summary.", {cited});
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, "Generated summary.");
  EXPECT_EQ(read(folder(kId) / "summary.md"), "Generated summary.");
  EXPECT_TRUE(fs::exists(data(kId) / "summary_document.json"));
  auto stored = summary::load_summary_citations(root(), kId);
  ASSERT_TRUE(stored) << stored.error().message();
  // The citations are read back from the store and must equal the given one in full, passages
  // included.
  EXPECT_EQ(*stored, std::vector<summary::SummaryCitationItem>{cited});
}

}  // namespace
}  // namespace quorvil::sessions
