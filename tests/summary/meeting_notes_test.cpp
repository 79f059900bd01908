// The meeting notes file and the "notes:produced" event.
#include "summary/meeting_notes.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "shell/headless/headless_shell.h"
#include "summary/notes_event.h"
#include "support/meeting_fixture.h"

namespace quorvil::summary {
namespace {

namespace fs = std::filesystem;
using storage::SessionStorageError;

constexpr std::string_view kNote =
    R"({"content":"S","createdAt":"2026-03-01T12:00:00+00:00","id":"note-m1","isEdited":false,"sessionId":"m1",)"
    R"("updatedAt":"2026-03-01T12:00:00+00:00")";

const MeetingNote kMeetingNote{"note-m1", "m1", "S", false, "2026-03-01T12:00:00+00:00", "2026-03-01T12:00:00+00:00"};

class MeetingNotesTest : public sessions::MeetingStoreTest {
 public:
  MeetingNotesTest() { make_meeting("m1", storage::SessionState::Ready); }
};

TEST_F(MeetingNotesTest, ReaderCases) {
  enum class Outcome { None, Empty, OneNote, JsonError };
  struct Case {
    const char* label;
    std::optional<std::string> summary_md;
    std::string notes_file;
    Outcome outcome;
  };
  const std::string note(kNote);
  const std::vector<Case> cases = {
      {"no notes, matching summary", "S", R"({"notes":[],"summary":"S"})", Outcome::Empty},
      {"summary.md missing and an empty summary", std::nullopt, R"({"notes":[],"summary":""})", Outcome::Empty},
      {"a trailing newline differs", "S\n", R"({"notes":[],"summary":"S"})", Outcome::None},
      {"made for another text", "T", R"({"notes":[],"summary":"S"})", Outcome::None},
      {"summary not a string", "S", R"({"notes":[],"summary":1})", Outcome::None},
      {"not an object", "S", R"([1])", Outcome::None},
      {"notes missing", "S", R"({"summary":"S"})", Outcome::JsonError},
      {"isEdited missing", "S",
       R"({"notes":[{"content":"S","createdAt":"a","id":"n","sessionId":"m1","updatedAt":"a"}],"summary":"S"})",
       Outcome::JsonError},
      {"isEdited a string", "S",
       R"({"notes":[)" + note.substr(0, note.find("false")) + R"("false")" + note.substr(note.find("false") + 5) +
           R"(}],"summary":"S"})",
       Outcome::JsonError},
      {"an extra key", "S", R"({"notes":[)" + note + R"(,"extra":[1]}],"summary":"S"} )", Outcome::OneNote},
      {"not JSON", "S", R"({"notes":)", Outcome::JsonError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(folder("m1") / "summary.md");
    if (c.summary_md) write(folder("m1") / "summary.md", *c.summary_md);
    write(data("m1") / "notes.json", c.notes_file);
    auto notes = load_meeting_notes(root(), "m1");
    if (c.outcome == Outcome::JsonError) {
      ASSERT_FALSE(notes);
      EXPECT_EQ(notes.error().kind(), SessionStorageError::Kind::Json);
      continue;
    }
    ASSERT_TRUE(notes) << notes.error().message();
    if (c.outcome == Outcome::None) {
      EXPECT_FALSE(*notes);
    } else if (c.outcome == Outcome::Empty) {
      EXPECT_EQ(*notes, std::vector<MeetingNote>{});
    } else {
      EXPECT_EQ(*notes, std::vector<MeetingNote>{kMeetingNote});
    }
  }
}

TEST_F(MeetingNotesTest, OnlyAMissingFileGivesNoNotes) {
  auto notes = load_meeting_notes(root(), "m1");
  ASSERT_TRUE(notes);
  EXPECT_FALSE(*notes);
  fs::create_directories(data("m1") / "notes.json");
  notes = load_meeting_notes(root(), "m1");
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().kind(), SessionStorageError::Kind::Io);
  // A file whose status cannot be read is not taken for a missing one.
  fs::remove(data("m1") / "notes.json");
  fs::remove_all(data("m1"));
  write(folder("m1") / "data", "a file where the folder should be");
  notes = load_meeting_notes(root(), "m1");
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().kind(), SessionStorageError::Kind::Io);
}

TEST(MeetingNotesFileTest, KeysSortedAtEveryLevel) {
  EXPECT_EQ(meeting_notes_file_text({kMeetingNote}, "S\n\"x\""),
            R"({"notes":[)" + std::string(kNote) + R"(}],"summary":"S\n\"x\""})");
  EXPECT_EQ(meeting_notes_file_text({}, ""), R"({"notes":[],"summary":""})");
  const MeetingNote made = summary_note("2025-01-02_101500", "text");
  EXPECT_EQ(made.id, "note-2025-01-02_101500");
  EXPECT_EQ(made.session_id, "2025-01-02_101500");
  EXPECT_FALSE(made.is_edited);
  EXPECT_EQ(made.created_at, made.updated_at);
  EXPECT_TRUE(made.created_at.ends_with("+00:00")) << made.created_at;
}

TEST(NotesProducedEventTest, PayloadByteForByte) {
  shell::HeadlessShell shell;
  std::vector<shell::EmittedEvent> events;
  shell.set_event_observer([&](const shell::EmittedEvent& event) { events.push_back(event); });
  host::AppHandle app{&shell, nullptr};
  const SummaryCitationItem citation{"We agreed", {"l1"}, {"agreed"}, true, std::nullopt};
  const MeetingNote fallback{"note-m1", "m1", "F", false, "t", "t"};

  ASSERT_TRUE(emit_notes_produced(
      app, build_notes_produced_payload(std::vector<MeetingNote>{kMeetingNote}, {citation}, "m1", {fallback})));
  ASSERT_TRUE(emit_notes_produced(app, build_notes_produced_payload(std::vector<MeetingNote>{}, {}, "m1", {fallback})));
  ASSERT_TRUE(emit_notes_produced(app, build_notes_produced_payload(std::nullopt, {}, "m1", {fallback})));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, "notes:produced");
  EXPECT_EQ(events[0].target, "");
  EXPECT_EQ(core::to_compact_json(events[0].payload),
            R"({"sessionId":"m1","notes":[{"id":"note-m1","sessionId":"m1","content":"S","isEdited":false,)"
            R"("createdAt":"2026-03-01T12:00:00+00:00","updatedAt":"2026-03-01T12:00:00+00:00"}],)"
            R"("citations":[{"bulletText":"We agreed","lineIds":["l1"],"quotes":["agreed"],"actionItem":true}]})");
  EXPECT_EQ(core::to_compact_json(events[1].payload), R"({"sessionId":"m1","notes":[]})");
  EXPECT_EQ(core::to_compact_json(events[2].payload),
            R"({"sessionId":"m1","notes":[{"id":"note-m1","sessionId":"m1","content":"F","isEdited":false,)"
            R"("createdAt":"t","updatedAt":"t"}]})");
  EXPECT_FALSE(emit_notes_produced(host::AppHandle{}, build_notes_produced_payload(std::nullopt, {}, "m1", {})));
}

}  // namespace
}  // namespace quorvil::summary
