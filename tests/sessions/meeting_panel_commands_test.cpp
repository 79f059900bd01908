/*
 * Runs the meeting panel's commands by name and checks what each leaves behind: the files in the
 * meeting folder, the lists held by the session manager, and the events sent out. Tests that need
 * a current meeting store one on disk first and then open it with load_session, which fills the
 * manager from those files. Files and memory are checked apart, because some commands answer from
 * memory alone and a note's text can differ between the two. Failures come in two forms: a
 * rejected call with a text, or an answer whose success is false.
 */
#include "sessions/meeting_panel_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "speaker_evidence/speaker_state.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "summary/summary_publication.h"
#include "support/run_task.h"
#include "support/session_command_fixture.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;
using summary::MeetingNote;
using testing::run;
using enum storage::SessionState;

class MeetingPanelCommandsTest : public SessionCommandTest {
 protected:
  static inline const std::string kId = "m1";

  // A stored meeting with one transcript line and notes A and B (no summary document),
  // opened as the current meeting.
  void open_with_plain_notes() {
    // The files must be in place before open() runs: the manager takes its copy while loading, and
    // the tests below show that a file written later is not noticed.
    make_meeting(kId, Ready);
    write_realtime_transcript(kId, {line("l1", "We agreed on the budget.")});
    const std::vector<MeetingNote> notes = {
        {"n1", kId, "A", false, "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"},
        {"n2", kId, "B", false, "2026-03-01T10:01:00Z", "2026-03-01T10:01:00Z"},
    };
    // summary.md and the summary text in notes.json carry the same string, the note contents
    // joined by a blank line, so the meeting starts out consistent.
    write(folder(kId) / "summary.md", "A\n\nB");
    write(data(kId) / "notes.json", summary::meeting_notes_file_text(notes, "A\n\nB"));
    open();
  }
  // Also called a second time by tests that change the stored record, to bring the change into
  // memory. A failed ASSERT here ends only this helper; the calling test runs on.
  void open() {
    auto answer = call("load_session", {{"sessionId", kId}});
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    // Event counts in the tests start from zero after this, so nothing sent while loading is
    // mistaken for the tested command's work.
    clear_events();
  }
  // Returns the bare answer. A successful update_note answers JSON null, not the object with
  // success and data that other commands give.
  Json edit(const std::string& note_id, const std::string& content) {
    return call("update_note", {{"request", {{"noteId", note_id}, {"content", content}}}});
  }
  Json notes_file() { return Json::parse(read(data(kId) / "notes.json")); }
};

TEST_F(MeetingPanelCommandsTest, EditingANoteWithoutADocumentRewritesThePlainNoteForm) {
  open_with_plain_notes();
  EXPECT_EQ(edit("n2", "C"), Json());
  EXPECT_EQ(read(folder(kId) / "summary.md"), "A\n\nC");
  // The raw text is kept beside the parsed form because the next check is about bytes, not values.
  const auto text = read(data(kId) / "notes.json");
  const auto notes = Json::parse(text);
  EXPECT_EQ(text, notes.dump());  // compact
  EXPECT_EQ(notes["summary"], "A\n\nC");
  ASSERT_EQ(notes["notes"].size(), 2u);
  const auto& edited = notes["notes"][1];
  std::vector<std::string> keys;
  for (const auto& [key, value] : edited.items()) keys.push_back(key);
  // The whole key list is compared, so an added key fails as well as a missing one.
  EXPECT_EQ(keys, (std::vector<std::string>{"content", "createdAt", "id", "isEdited", "sessionId", "updatedAt"}));
  EXPECT_EQ(edited["content"], "C");
  EXPECT_EQ(edited["isEdited"], true);
  EXPECT_EQ(edited["createdAt"], "2026-03-01T10:01:00Z");
  // The new time comes from the clock, so the test can only ask that it moved; createdAt has to
  // survive the edit unchanged.
  EXPECT_NE(edited["updatedAt"], "2026-03-01T10:01:00Z");
  // The evidence file is written by the edit even though this meeting has no summary document.
  EXPECT_TRUE(fs::exists(data(kId) / "summary_transcript_evidence.json"));
  // The manager follows the files.
  EXPECT_EQ(run(m_manager->active_summary_text()), "A\n\nC");
  const auto held = run(m_manager->active_notes());
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[1]["content"], "C");
}

// The stored ids are n1 and n2, so n3 matches neither and lands at index 2, and the summary text
// grows from two joined parts to three.
TEST_F(MeetingPanelCommandsTest, ANoteUnderANewIdIsAppendedMadeWhenItChanged) {
  open_with_plain_notes();
  EXPECT_EQ(edit("n3", "D"), Json());
  const auto notes = notes_file()["notes"];
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[2]["id"], "n3");
  // A note made by the edit gets one time for both fields, so it does not look changed after its
  // creation.
  EXPECT_EQ(notes[2]["createdAt"], notes[2]["updatedAt"]);
  EXPECT_EQ(read(folder(kId) / "summary.md"), "A\n\nB\n\nD");
}

TEST_F(MeetingPanelCommandsTest, CorrectionNotesReachTheFilesOnly) {
  open_with_plain_notes();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the edit reads the file.
  std::ofstream(data(kId) / "user_correction_notes.json")
      << vocabulary::serialize_correction_notes({vocabulary::new_user_spelling_note("Jon", "John")}).value();
  EXPECT_EQ(edit("n2", "Jon agreed"), Json());
  EXPECT_EQ(read(folder(kId) / "summary.md"), "A\n\nJohn agreed");
  EXPECT_EQ(notes_file()["notes"][1]["content"], "John agreed");
  // Memory keeps the words as typed, Jon, while both files hold John. Code that compares the two
  // must expect this difference.
  EXPECT_EQ(run(m_manager->active_notes())[1]["content"], "Jon agreed");
}

TEST_F(MeetingPanelCommandsTest, EditingANoteOfAMeetingWithADocumentRepublishesIt) {
  make_meeting(kId, Ready);
  write_realtime_transcript(kId, {line("l1", "We agreed on the budget.")});
  summary::SummaryCitationItem item;
  item.bullet_text = "Budget (final) agreed";
  item.line_ids = {"l1"};
  // The document is built inside the callback so that the names and lines it takes belong to the
  // one speaker state handed in.
  auto made = speaker_evidence::with_consistent_speaker_state(root(), kId, [&item](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
    return summary::create_summary_document(pinned, kId, "Budget agreed.", {item}, state.names, state.lines);
  });
  ASSERT_TRUE(made) << made.error().message();
  const auto document = Json::parse(read(data(kId) / "summary_document.json"));
  ASSERT_EQ(document["citations"].size(), 1u);
  const auto revision = document["revision"].get<std::uint64_t>();
  // Opened only now, after the document exists, so that loading finds it.
  open();

  // This id belongs to the note that came with the document: summary.md ends up as C alone, where
  // an unknown id would have been appended after the old text.
  EXPECT_EQ(edit("note-" + kId, "C"), Json());
  EXPECT_EQ(read(folder(kId) / "summary.md"), "C");
  const auto after = Json::parse(read(data(kId) / "summary_document.json"));
  // The edit publishes the document exactly once, so the revision goes up by one.
  EXPECT_EQ(after["revision"], revision + 1);
  // The edited note's citation keeps its text, escaped, as its only piece.
  EXPECT_NE(after["citations"][0]["body"], document["citations"][0]["body"]);
  // The parentheses come back with one backslash each, written as two in the C++ string.
  EXPECT_EQ(after["citations"][0]["body"], Json::array({{{"kind", "literal"}, {"text", "Budget \\(final\\) agreed"}}}));
  EXPECT_EQ(notes_file()["notes"][0]["content"], "C");
  for (const char* file : {"summary_citations.json", "summary_speaker_revision.json", "summary_transcript_evidence.json"}) {
    EXPECT_TRUE(fs::exists(data(kId) / file)) << file;
  }
}

// The meeting exists on disk but was never opened. Being stored is not enough; the edit needs a
// current meeting and must write nothing without one.
TEST_F(MeetingPanelCommandsTest, EditingWithoutACurrentMeetingIsRefused) {
  make_meeting(kId, Ready);
  EXPECT_EQ(rejection("update_note", {{"request", {{"noteId", "note-m1"}, {"content", "C"}}}}),
            "No active session to edit");
  EXPECT_FALSE(fs::exists(data(kId) / "notes.json"));
}

TEST_F(MeetingPanelCommandsTest, TopicEditsAreAcceptedAndChangeNothing) {
  // The last value is JSON null. A null under the key updates is accepted, while leaving the key
  // out, as below, is rejected with a text that names it.
  for (const Json& updates : {Json::object({{"title", "x"}}), Json::array(), Json("text"), Json()}) {
    EXPECT_EQ(call("update_topic", {{"request", {{"topicId", "t1"}, {"updates", updates}}}}), Json()) << updates;
  }
  const auto text = rejection("update_topic", {{"request", {{"topicId", "t1"}}}});
  EXPECT_NE(text.find("updates"), std::string::npos) << text;
  EXPECT_TRUE(events().empty());
}

TEST_F(MeetingPanelCommandsTest, TheTranscriptIsTheCurrentMeetingsInMemory) {
  open_with_plain_notes();
  const auto all = call("get_transcript");
  ASSERT_EQ(all["data"].size(), 1u);
  EXPECT_EQ(all["data"][0]["id"], "l1");
  EXPECT_EQ(call("get_transcript", {{"sessionId", kId}}), all);
  // An id other than the current meeting's is no error; it gets an empty list.
  EXPECT_EQ(call("get_transcript", {{"sessionId", "other"}}), Json({{"success", true}, {"data", Json::array()}}));
}

TEST_F(MeetingPanelCommandsTest, EditedFilesComeFromMemory) {
  open_with_plain_notes();
  // Written after opening, so an answer taken from the disk would contain e1.
  write(data(kId) / "edited_files.json", R"([{"id":"e1"}])");
  EXPECT_EQ(call("get_edited_files"), Json({{"success", true}, {"data", Json::array()}}));
}

TEST_F(MeetingPanelCommandsTest, ContextFilesAreAttachedOnceAndAnnounced) {
  open_with_plain_notes();
  // The repeat within one call is dropped and the first order kept: three paths go in, two come
  // out.
  auto answer = call("add_context_files", {{"paths", {"/home/a/plan.md", "/home/a/plan.md", "/home/a/.env"}}});
  EXPECT_EQ(answer, Json({{"success", true}, {"data", {"/home/a/plan.md", "/home/a/.env"}}}));
  answer = call("add_context_files", {{"paths", {"/home/a/plan.md"}}});
  EXPECT_EQ(answer["data"], Json({"/home/a/plan.md", "/home/a/.env"}));
  const auto updates = payloads("context_files:updated");
  // Two calls, two events: the second call added nothing and still announced the full list.
  ASSERT_EQ(updates.size(), 2u);
  // A name that only starts with a dot has no extension, so .env is all name.
  EXPECT_EQ(updates[1]["files"][1], Json({{"path", "/home/a/.env"}, {"name", ".env"}, {"extension", ""}}));
  EXPECT_EQ(load_session_metadata(root(), kId)->context_files,
            (std::vector<std::string>{"/home/a/plan.md", "/home/a/.env"}));
  EXPECT_EQ(call("get_context_files"), Json({{"success", true}, {"data", {"/home/a/plan.md", "/home/a/.env"}}}));
}

// Kept as text, such a name would become replacement characters that name no file on disk.
TEST_F(MeetingPanelCommandsTest, AContextFileWhoseNameIsNotUtf8IsRefusedAndNothingIsKept) {
  // The byte 0xFF cannot occur in UTF-8, so the message shows U+FFFD in its place.
  const Json refused = {{"success", false}, {"error", "File name is not UTF-8 text: /home/a/\uFFFD.md"}};
  // The good path stands first, so this also shows that one bad name refuses the whole list and
  // plan.md is not kept.
  const Json paths = {{"paths", {"/home/a/plan.md", "/home/a/\xff.md"}}};
  EXPECT_EQ(call("add_context_files", paths), refused) << "without a meeting";
  open_with_plain_notes();
  EXPECT_EQ(call("add_context_files", paths), refused);
  EXPECT_TRUE(run(m_manager->current_context_files()).empty());
  EXPECT_TRUE(load_session_metadata(root(), kId)->context_files.empty());
  EXPECT_TRUE(payloads("context_files:updated").empty());
  EXPECT_TRUE(payloads("pending_files:dropped").empty());
}

TEST_F(MeetingPanelCommandsTest, RemovingTakesEveryEqualEntry) {
  open_with_plain_notes();
  auto record = *load_session_metadata(root(), kId);
  // The add command drops repeats, so the double entry is put into the record directly; the open()
  // below then loads it.
  record.context_files = {"/a", "/b", "/a"};
  ASSERT_TRUE(save_session_metadata(root(), record));
  open();
  EXPECT_EQ(call("remove_context_file", {{"path", "/a"}}), Json({{"success", true}, {"data", {"/b"}}}));
  EXPECT_EQ(call("remove_context_file", {{"path", "/missing"}}), Json({{"success", true}, {"data", {"/b"}}}));
  // Removing a path that is not in the list succeeds and is announced too, hence two events.
  EXPECT_EQ(payloads("context_files:updated").size(), 2u);
  EXPECT_EQ(load_session_metadata(root(), kId)->context_files, std::vector<std::string>{"/b"});
}

// Refuses every replacement of a session.json.
class RefusedRecordSeam : public storage::FileSystemSeam {
 public:
  // Only a rename onto session.json fails; other renames go through to the base class, so the
  // commands get as far as replacing the record.
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (to.filename() == "session.json") return std::make_error_code(std::errc::read_only_file_system);
    return storage::FileSystemSeam::rename(from, to);
  }
};

TEST_F(MeetingPanelCommandsTest, AListThatCannotBeStoredStaysAsItWas) {
  open_with_plain_notes();
  ASSERT_TRUE(call("add_context_files", {{"paths", {"/a"}}})["success"].get<bool>());
  clear_events();
  const auto before = read(folder(kId) / "session.json");
  // Declared before the scope that refers to it, so it is destroyed after that scope has ended.
  RefusedRecordSeam seam;
  storage::ScopedFileSystemSeam scoped(seam);
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"add_context_files", {{"paths", {"/b"}}}}, {"remove_context_file", {{"path", "/a"}}}}) {
    SCOPED_TRACE(command);
    auto answer = call(command, args);
    EXPECT_FALSE(answer["success"].get<bool>());
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("IO error: ")) << answer.dump();
    // The list in memory may change only once the record is stored, so both the adding and the
    // removing command must leave /a alone.
    EXPECT_EQ(run(m_manager->current_context_files()), std::vector<std::string>{"/a"});
  }
  EXPECT_EQ(read(folder(kId) / "session.json"), before);
  EXPECT_TRUE(events().empty());
}

TEST_F(MeetingPanelCommandsTest, PathsWithoutACurrentMeetingGoBackAsPending) {
  auto answer = call("add_context_files", {{"paths", {"/a", "/a"}}});
  EXPECT_EQ(answer, Json({{"success", true}, {"data", Json::array()}}));
  EXPECT_EQ(call("notify_file_drop", {{"paths", Json::array()}}), Json({{"success", true}, {"data", nullptr}}));
  // The paths go back exactly as given, the repeat included, and an empty drop is still announced
  // with an empty array.
  EXPECT_EQ(payloads("pending_files:dropped"), (std::vector<Json>{Json({"/a", "/a"}), Json::array()}));
  EXPECT_TRUE(payloads("context_files:updated").empty());
  EXPECT_TRUE(run(m_manager->current_context_files()).empty());
}

TEST_F(MeetingPanelCommandsTest, SavedTodosReachTheActiveListOnlyForTheActiveMeeting) {
  open_with_plain_notes();
  make_meeting("other", Ready);
  todos::IpcTodoItem item;
  item.id = "t1";
  item.description = "Send the budget";
  // Saving for a meeting that is not open writes its file and must leave the active list empty.
  ASSERT_TRUE(run(m_manager->update_session_todos("other", {item})));
  EXPECT_TRUE(fs::exists(data("other") / "todos.json"));
  EXPECT_TRUE(run(m_manager->active_todos()).empty());
  ASSERT_TRUE(run(m_manager->update_session_todos(kId, {item})));
  const auto held = run(m_manager->active_todos());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["id"], "t1");
}

}  // namespace
}  // namespace quorvil::sessions
