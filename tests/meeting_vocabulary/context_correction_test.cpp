// The context-correction flow on fixture meetings: the notes and the term list stored
// together, transcript.md, todos.md and the summary rendered again, the record of the files
// used, and a superseded attempt that writes nothing.
#include "meeting_vocabulary/context_correction.h"

#include <gtest/gtest.h>

#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "support/meeting_fixture.h"
#include "todos/todo_store.h"
#include "vocabulary/context_correction_state.h"

namespace quorvil::meeting_vocabulary {
namespace {

namespace fs = std::filesystem;
using storage::SessionState;
using vocabulary::CorrectionNote;

// The vocabulary kind stays unset; a test that needs a term sets it afterwards.
CorrectionNote note(std::string original, std::string corrected) {
  CorrectionNote made;
  made.original = std::move(original);
  made.corrected = std::move(corrected);
  made.reason = "slides";
  return made;
}

class ContextCorrectionTest : public sessions::MeetingStoreTest {
 protected:
  // The flow takes the lines and the summary text from this snapshot, so most tests here write no
  // transcript to disk. The second line has no speaker and is rendered with "unknown".
  speaker_evidence::SpeakerState snapshot(std::optional<std::string> summary = std::nullopt) {
    speaker_evidence::SpeakerState state;
    state.lines = {line("l1", "jon smyth demoed cloudbench", "Ana"), line("l2", "cloudbench ships", std::nullopt)};
    state.summary_text = std::move(summary);
    return state;
  }
  // A meeting with one to-do that names the misheard product.
  void make_meeting_with_todo(const std::string& id) {
    make_meeting(id, SessionState::Ready);
    todos::IpcTodoItem item;
    item.id = "t1";
    item.description = "Send the cloudbench deck to jon smyth";
    item.created_at = "2026-03-09T10:00:00+01:00";
    // The description holds both misheard phrases, so one to-do shows that both corrections reach
    // the list.
    ASSERT_TRUE(todos::save_todos(root(), id, {item}));
  }
  // The meeting's one cited bullet, then the flow with a misheard name and a misheard product
  // (a term).
  auto correct_name_and_product(const std::string& id) {
    // The quote is taken from line l2 and the bullet is the summary's only one, so the same
    // correction has to reach the transcript, the summary and the citation.
    write(data(id) / "summary_citations.json",
          R"({"items":[{"bulletText":"cloudbench ships","lineIds":["l2"],"quotes":["cloudbench ships"],"actionItem":false}]})");
    auto product = note("cloudbench", "Clawbench");
    product.vocabulary = vocabulary::NoteVocabularyKind::Term;
    // No batch attempt is passed, so there is none that could be superseded. The name's note has
    // no kind while the product's is a term, which covers both ways of storing a note.
    return apply_context_correction(root(), std::nullopt, id, {note("jon smyth", "John Smith"), product},
                                    snapshot("- cloudbench ships\n"));
  }
};

// The files exactly as the flow writes them, for a meeting without a summary document.
TEST_F(ContextCorrectionTest, EveryRewrittenFileHoldsExactlyTheCorrectedText) {
  make_meeting_with_todo("m1");
  auto applied = correct_name_and_product("m1");
  // The result has two levels: the outer one holds an error, the inner flag tells whether anything
  // was written. A superseded attempt gives success with false, so both have to be checked.
  ASSERT_TRUE(applied) << applied.error().message();
  ASSERT_TRUE(*applied);
  // A missing example is written as null, but a missing vocabulary kind leaves its key out, as the
  // first note shows.
  EXPECT_EQ(read(data("m1") / "correction_notes.json"), R"([
  {
    "original": "jon smyth",
    "corrected": "John Smith",
    "reason": "slides",
    "example_context": null
  },
  {
    "original": "cloudbench",
    "corrected": "Clawbench",
    "reason": "slides",
    "example_context": null,
    "vocabulary": "term"
  }
])");
  // Two notes become three entries, because a correction with equally many words on both sides is
  // split here: "jon smyth" to "John Smith" gives jon to John and smyth to Smith. The note itself
  // keeps the whole phrase.
  EXPECT_EQ(read(data("m1") / "vocabulary.json"), R"([
  {
    "original": "jon",
    "term": "John",
    "kind": "term",
    "source": "correction",
    "fromMemory": false
  },
  {
    "original": "smyth",
    "term": "Smith",
    "kind": "term",
    "source": "correction",
    "fromMemory": false
  },
  {
    "original": "cloudbench",
    "term": "Clawbench",
    "kind": "term",
    "source": "correction",
    "fromMemory": false
  }
])");
  EXPECT_EQ(read(folder("m1") / "transcript.md"), "Ana: John Smith demoed Clawbench\nunknown: Clawbench ships\n");
  // The item was saved without a priority, and the list shows it as medium.
  EXPECT_EQ(read(folder("m1") / "todos.md"),
            "<!-- Generated from todos.json \u2014 manual edits will be overwritten -->\n\n# Todos\n\n"
            "- [ ] Send the Clawbench deck to John Smith  (priority: medium)\n\n"
            "Legend: [ ] pending  [\u25B8] executing  [\u2713] completed  [!] failed  [-] skipped\n");
  EXPECT_EQ(read(folder("m1") / "summary.md"), "- Clawbench ships\n");
  // Without a summary document the quotes are corrected along with the bullet text. The input's
  // "actionItem":false is left out when the file is written again.
  EXPECT_EQ(read(data("m1") / "summary_citations.json"), R"({
  "items": [
    {
      "bulletText": "Clawbench ships",
      "lineIds": [
        "l2"
      ],
      "quotes": [
        "Clawbench ships"
      ]
    }
  ]
})");
}

TEST_F(ContextCorrectionTest, ASummaryDocumentIsPublishedOneRevisionUp) {
  make_meeting("m1", SessionState::Ready);
  // The snapshot carries no summary text here, so the corrected summary can only come from the
  // stored document.
  const auto state = snapshot();
  ASSERT_TRUE(summary::create_summary_document(root(), "m1", "## Demo\n- cloudbench ships\n",
                                               {{"cloudbench ships", {"l2"}, {"cloudbench ships"}, false, std::nullopt}},
                                               state.names, state.lines));
  auto before = summary::load_summary_document(root(), "m1");
  // Both levels matter: loading can succeed and still give no document, and the revision is read
  // through both below.
  ASSERT_TRUE(before && *before);
  auto applied = apply_context_correction(root(), std::nullopt, "m1", {note("cloudbench", "Clawbench")}, state);
  ASSERT_TRUE(applied && *applied);
  auto after = summary::load_summary_document(root(), "m1");
  ASSERT_TRUE(after && *after);
  // The correction publishes a single new revision, although it changes both the bullet and its
  // citation.
  EXPECT_EQ((*after)->revision, (*before)->revision + 1);
  // The document's citations keep their quotes: only the texts the summary shows change.
  EXPECT_EQ(read(folder("m1") / "summary.md"), "## Demo\n- Clawbench ships\n");
  // The publication writes these citations on one line, unlike the indented file of a meeting
  // without a document, so the two expectations cannot share a text.
  EXPECT_EQ(read(data("m1") / "summary_citations.json"),
            R"({"items":[{"bulletText":"Clawbench ships","lineIds":["l2"],"quotes":["cloudbench ships"]}]})");
}

TEST_F(ContextCorrectionTest, NotesTermsAndTheTextsFollowTheCorrection) {
  make_meeting("m1", SessionState::Ready);
  // An entry the user edited already covers this name, in another case and with another correction
  // than the one applied below.
  write(data("m1") / "vocabulary.json",
        R"([{"original":"Jon Smyth","term":"Jon Smythe","kind":"name","source":"user_edit","fromMemory":false}])");
  auto applied = correct_name_and_product("m1");
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_TRUE(*applied);
  const std::string notes = read(data("m1") / "correction_notes.json");
  // The note was given as "jon smyth" but is stored with the capitals of the entry already in the
  // term list. The correction itself is the new one, "John Smith", not the user's earlier "Jon
  // Smythe".
  EXPECT_NE(notes.find(R"("original": "Jon Smyth",)"), std::string::npos) << notes;
  EXPECT_NE(notes.find(R"("corrected": "John Smith",)"), std::string::npos) << notes;
  EXPECT_NE(read(data("m1") / "vocabulary.json").find("Clawbench"), std::string::npos);
  EXPECT_EQ(read(folder("m1") / "transcript.md"), "Ana: John Smith demoed Clawbench\nunknown: Clawbench ships\n");
  // This meeting has no to-dos stored, so the flow creates no list for them. A stored but empty
  // list is rendered, as the next test shows.
  EXPECT_FALSE(fs::exists(folder("m1") / "todos.md"));
  EXPECT_EQ(read(folder("m1") / "summary.md"), "- Clawbench ships\n");
  const std::string citations = read(data("m1") / "summary_citations.json");
  EXPECT_NE(citations.find(R"("bulletText": "Clawbench ships")"), std::string::npos) << citations;
  // Neither the bullet text nor the quotes may keep the misheard word.
  EXPECT_EQ(citations.find("cloudbench"), std::string::npos) << citations;
}

TEST_F(ContextCorrectionTest, AnEmptyToDoListIsRenderedAgain) {
  make_meeting("m1", SessionState::Ready);
  write(data("m1") / "todos.json", "[]");
  ASSERT_TRUE(apply_context_correction(root(), std::nullopt, "m1", {note("cloudbench", "Clawbench")}, snapshot()));
  EXPECT_NE(read(folder("m1") / "todos.md").find("_No todos yet._\n"), std::string::npos);
}

TEST_F(ContextCorrectionTest, ASupersededAttemptWritesNothing) {
  make_meeting_with_todo("m1");
  // The files are filled with known old content first, so that a rewrite by the flow would show as
  // a difference below.
  write(data("m1") / "vocabulary.json", "[]");
  write(folder("m1") / "todos.md", "old to-dos\n");
  write(folder("m1") / "summary.md", "- cloudbench ships\n");
  // The attempt names an id that this meeting was not given in the test, so the flow finds it out
  // of date.
  storage::BatchAttemptRef attempt{"m1", folder("m1"), root().path(), kUser, "old-attempt", 0};
  auto applied = apply_context_correction(root(), attempt, "m1", {note("cloudbench", "Clawbench")},
                                          snapshot("- cloudbench ships\n"));
  // Being superseded is not an error: the call succeeds and only the inner flag says that nothing
  // was applied.
  ASSERT_TRUE(applied);
  EXPECT_FALSE(*applied);
  EXPECT_FALSE(fs::exists(data("m1") / "correction_notes.json"));
  EXPECT_FALSE(fs::exists(folder("m1") / "transcript.md"));
  EXPECT_EQ(read(data("m1") / "vocabulary.json"), "[]");
  EXPECT_EQ(read(folder("m1") / "todos.md"), "old to-dos\n");
  EXPECT_EQ(read(folder("m1") / "summary.md"), "- cloudbench ships\n");
}

TEST_F(ContextCorrectionTest, TheCommandFlowRecordsTheFilesUsed) {
  auto record = make_meeting("m1", SessionState::Ready);
  // One path is in Windows form and one in POSIX form; the record is later matched against the
  // meeting's list by path.
  record.context_files = {"C:\\Docs\\Deck.pptx", "/tmp/scan.png"};
  ASSERT_TRUE(storage::save_session_metadata(root(), record));
  // This entry point is given no snapshot, so the meeting's lines have to be on disk before it
  // runs.
  write_realtime_transcript("m1", {line("l1", "cloudbench ships", "Ana")});
  vocabulary::ParsedFile deck;
  deck.source_path = "C:\\Docs\\Deck.pptx";
  deck.quality = vocabulary::ParseQuality::FlatText;
  vocabulary::ParsedFile scan;
  scan.source_path = "/tmp/scan.png";
  // Both files go into the request, but only the deck is marked as having given text. The scan
  // keeps the default quality and is therefore missing from the record checked below.
  ContextCorrectionRequest request{"m1", std::nullopt, {note("cloudbench", "Clawbench")}, {deck, scan}};
  auto lines = run_context_correction(root(), std::nullopt, request);
  ASSERT_TRUE(lines) << lines.error().message;
  ASSERT_EQ(lines->size(), 1U);
  EXPECT_EQ((*lines)[0].text, "Clawbench ships");
  EXPECT_EQ(read(data("m1") / "context_correction.json"), R"(["C:\\Docs\\Deck.pptx"])");
  // Only one of the meeting's two files gave text: the correction does not cover both.
  EXPECT_FALSE(vocabulary::load_context_correction_state(root(), "m1"));
  // The recorded "C:\\Docs\\Deck.pptx" matches "c:/docs/deck.pptx": case and the kind of slash do
  // not count. With the scan gone from the list, the correction covers all of the meeting's files
  // and the state loads.
  record.context_files = {"c:/docs/deck.pptx"};
  ASSERT_TRUE(storage::save_session_metadata(root(), record));
  EXPECT_TRUE(vocabulary::load_context_correction_state(root(), "m1"));

  // An id that would climb out of the meeting's folder is refused with the storage message.
  request.session_id = "../m1";
  EXPECT_EQ(run_context_correction(root(), std::nullopt, request).error().message, storage::kInvalidSessionId);
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
