/*
 * Pins how a meeting's session.json is written, read, repaired and refused, comparing exact bytes,
 * error messages and log lines. The tests share one meeting folder, m1, under a fixed storage
 * root; they either save a record through the store or write raw text into session.json, then load
 * it and look at both the result and what the file holds afterwards. Loading is not purely a read:
 * it can rewrite the file, as with an extra closing brace or an id that differs from the folder
 * name. The last test needs no disk and checks how a record becomes a session and its JSON.
 */
#include "storage/session_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sessions/session.h"
#include "sessions/session_updates.h"
#include "support/store_fixture.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class SessionRecordTest : public sessions::StoreTest {
 protected:
  SessionRecordTest() { fs::create_directories(folder()); }
  // Builds a new root over the same directory on each call, so the tests need not keep one root
  // object between a save and the load that follows.
  StorageRoot fixed() const { return StorageRoot::fixed(dir() / "fixed"); }
  fs::path folder() const { return dir() / "fixed" / "m1"; }
  fs::path file() const { return folder() / "session.json"; }

  // Leaves the seven path members (session_dir to backup_dir) unset on purpose: the save has to
  // derive them, and expected_full_text() lists them. ended_at is empty too, to show that it is
  // written as null.
  static SessionMetadata full_record() {
    SessionMetadata record;
    record.id = "m1";
    record.name = "Weekly sync";
    record.state = SessionState::Ready;
    record.created_at = "2025-03-04T09:15:02.123456+00:00";
    record.updated_at = "2025-03-04T10:00:00+00:00";
    record.duration_ms = 1234;
    record.meeting = MeetingMetadata{"live", "2025-03-04T09:15:02+00:00", "2025-03-04T09:15:03+00:00", std::nullopt};
    record.context_files = {"/a.pdf", "/b.txt"};
    record.opencode_session_id = "ses_1";
    record.name_is_provisional = true;
    return record;
  }

  // The exact bytes expected for full_record(): two-space indentation, this key order and no
  // newline at the end. The artifacts folder lies outside the meeting's folder, under
  // artifacts/u0. The paths are pasted in without JSON escaping, so the temporary directory's path
  // must hold no quote or backslash.
  std::string expected_full_text() const {
    std::string f = folder().string();
    std::string a = (dir() / "artifacts" / "u0").string();
    return "{\n"
           "  \"id\": \"m1\",\n"
           "  \"name\": \"Weekly sync\",\n"
           "  \"state\": \"ready\",\n"
           "  \"createdAt\": \"2025-03-04T09:15:02.123456+00:00\",\n"
           "  \"updatedAt\": \"2025-03-04T10:00:00+00:00\",\n"
           "  \"durationMs\": 1234,\n"
           "  \"meeting\": {\n"
           "    \"source\": \"live\",\n"
           "    \"recordedAt\": \"2025-03-04T09:15:02+00:00\",\n"
           "    \"startedAt\": \"2025-03-04T09:15:03+00:00\",\n"
           "    \"endedAt\": null\n"
           "  },\n"
           "  \"contextFiles\": [\n"
           "    \"/a.pdf\",\n"
           "    \"/b.txt\"\n"
           "  ],\n"
           "  \"sessionDir\": \"" + f + "\",\n"
           "  \"transcriptPath\": \"" + f + "/transcript.md\",\n"
           "  \"summaryPath\": \"" + f + "/summary.md\",\n"
           "  \"todosPath\": \"" + f + "/todos.md\",\n"
           "  \"artifactsDir\": \"" + a + "\",\n"
           "  \"outputDir\": \"" + f + "/output\",\n"
           "  \"backupDir\": \"" + f + "/backup\",\n"
           "  \"opencodeSessionId\": \"ses_1\",\n"
           "  \"nameIsProvisional\": true\n"
           "}";
  }

  // Compact JSON with just the required keys. Callers add a member in front by writing "{...," and
  // appending this text from its second character, which drops its own opening brace. The values
  // are pasted in unescaped, and "c" and "u" show that the reader does not insist on real
  // timestamps.
  static std::string minimal_text(const std::string& id = "m1", const std::string& state = "idle") {
    return "{\"id\":\"" + id + "\",\"name\":\"n\",\"state\":\"" + state +
           "\",\"createdAt\":\"c\",\"updatedAt\":\"u\",\"contextFiles\":[]}";
  }
};

TEST_F(SessionRecordTest, WrittenByteForByteAndReadBackEqual) {
  SessionMetadata record = full_record();
  ASSERT_TRUE(save_session_metadata(fixed(), record));
  EXPECT_EQ(read_file(file()), expected_full_text());
  EXPECT_FALSE(record.session_dir) << "the caller's record is not changed";

  auto loaded = load_session_metadata(fixed(), "m1");
  ASSERT_TRUE(loaded) << loaded.error().message();
  // What the load returns is the saved record plus the seven derived paths, so these are filled in
  // on a copy before comparing whole records.
  SessionMetadata expected = record;
  expected.session_dir = folder().string();
  expected.transcript_path = (folder() / "transcript.md").string();
  expected.summary_path = (folder() / "summary.md").string();
  expected.todos_path = (folder() / "todos.md").string();
  expected.artifacts_dir = (dir() / "artifacts" / "u0").string();
  expected.output_dir = (folder() / "output").string();
  expected.backup_dir = (folder() / "backup").string();
  EXPECT_EQ(*loaded, expected);
}

// Two kinds of absence are told apart: an empty duration, end time or file list still writes its
// key, as null or [], while a false name_is_provisional or an empty opencode_session_id leaves the
// key out altogether.
TEST_F(SessionRecordTest, NoneAndFalseAreWrittenAsTheRecordSays) {
  SessionMetadata record = full_record();
  record.duration_ms.reset();
  record.name_is_provisional = false;
  record.opencode_session_id.reset();
  record.context_files.clear();
  ASSERT_TRUE(save_session_metadata(fixed(), record));
  std::string text = read_file(file());
  EXPECT_NE(text.find("\"durationMs\": null"), std::string::npos);
  EXPECT_NE(text.find("\"contextFiles\": []"), std::string::npos);
  EXPECT_NE(text.find("\"endedAt\": null"), std::string::npos);
  EXPECT_EQ(text.find("nameIsProvisional"), std::string::npos);
  EXPECT_EQ(text.find("opencodeSessionId"), std::string::npos);
}

TEST_F(SessionRecordTest, ReaderRules) {
  struct Case {
    const char* label;
    std::string text;
    bool loads;
  };
  // In the duplicate key case "name" comes once from the prefix and once from minimal_text(); the
  // reader refuses this instead of letting one value win. Unknown keys are accepted, and null
  // counts as absent for the optional members tried here.
  const std::vector<Case> cases = {
      {"minimal record", minimal_text(), true},
      {"unknown key", "{\"extra\":1," + minimal_text().substr(1), true},
      {"missing contextFiles", "{\"id\":\"m1\",\"name\":\"n\",\"state\":\"idle\",\"createdAt\":\"c\",\"updatedAt\":\"u\"}",
       false},
      {"state with a capital letter", minimal_text("m1", "Ready"), false},
      {"unknown state", minimal_text("m1", "archived"), false},
      {"duplicate key", "{\"name\":\"other\"," + minimal_text().substr(1), false},
      {"negative duration", "{\"durationMs\":-1," + minimal_text().substr(1), false},
      {"fractional duration", "{\"durationMs\":1.5," + minimal_text().substr(1), false},
      {"meeting without recordedAt", "{\"meeting\":{\"source\":\"live\"}," + minimal_text().substr(1), false},
      {"null optionals", "{\"meeting\":null,\"durationMs\":null,\"sessionDir\":null," + minimal_text().substr(1), true},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto loaded = load_session_metadata(fixed(), "m1");
    EXPECT_EQ(bool(loaded), c.loads) << c.label << (loaded ? "" : ": " + loaded.error().message());
    // A refusal must be reported as a JSON error, so a case that failed merely because the file
    // could not be opened would not pass.
    if (!loaded) {
      EXPECT_EQ(loaded.error().kind(), SessionStorageError::Kind::Json) << c.label;
    }
  }

  // The optional keys are missing here, not null: they read as no value, and the provisional flag
  // as false.
  write_file(file(), minimal_text());
  auto loaded = load_session_metadata(fixed(), "m1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->duration_ms, std::nullopt);
  EXPECT_EQ(loaded->meeting, std::nullopt);
  EXPECT_FALSE(loaded->name_is_provisional);
}

TEST_F(SessionRecordTest, UnknownKeysAreDroppedOnTheNextSave) {
  // The loaded record has no place for the extra key, so the save that follows cannot write it
  // back.
  write_file(file(), "{\"legacyField\":true," + minimal_text().substr(1));
  auto loaded = load_session_metadata(fixed(), "m1");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(save_session_metadata(fixed(), *loaded));
  EXPECT_EQ(read_file(file()).find("legacyField"), std::string::npos);
}

TEST_F(SessionRecordTest, TrailingBraceIsRepairedWithTheLogLines) {
  ASSERT_TRUE(save_session_metadata(fixed(), full_record()));
  // The damage is a complete record followed by one surplus brace, so the text before it can be
  // recovered in full.
  write_file(file(), expected_full_text() + "}");
  ::testing::internal::CaptureStderr();
  auto loaded = load_session_metadata(fixed(), "m1");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->name, "Weekly sync");
  EXPECT_EQ(read_file(file()), expected_full_text()) << "rewritten without the extra brace";

  // The parser's own wording after "error=" is left open. Searching backwards from position 0
  // finds the text just when it stands at the very start, so this must be the first thing logged.
  std::string malformed = "[SessionStorage] Malformed session.json for session=m1 path=" + file().string() + " error=";
  EXPECT_EQ(err.rfind(malformed, 0), 0u) << err;
  // The dump shows the file as it was before the repair: the record, the surplus brace, then the
  // newline that ends the log entry.
  EXPECT_NE(err.find("[SessionStorage] session.json raw:\n" + expected_full_text() + "}\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[SessionStorage] Recovered malformed session.json (trailing bytes) for session=m1\n"),
            std::string::npos)
      << err;
}

TEST_F(SessionRecordTest, OtherDamageFailsAndLeavesTheFile) {
  // The first 200 bytes end inside the key "source" of the meeting object, before any of the
  // folder paths, so the cut falls at the same place on every machine. Two objects are left open,
  // and no complete record precedes the damage to fall back on.
  std::string cut = expected_full_text().substr(0, 200);
  write_file(file(), cut);
  ::testing::internal::CaptureStderr();
  auto loaded = load_session_metadata(fixed(), "m1");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), SessionStorageError::Kind::Json);
  EXPECT_EQ(read_file(file()), cut);
  EXPECT_EQ(err.find("Recovered"), std::string::npos);

  // Valid record followed only by white space, but with a bad field: not trailing bytes.
  write_file(file(), minimal_text("m1", "Ready") + "\n\n");
  // The record's end is found, but the state "Ready" is refused, so cutting off the white space
  // would not help.
  EXPECT_EQ(load_session_metadata(fixed(), "m1").error().kind(), SessionStorageError::Kind::Json);
}

TEST_F(SessionRecordTest, LongDamagedFileIsShownTruncatedByCharacters) {
  // 20,000 characters, two bytes each for the first 16,384 (so counting bytes would cut early).
  std::string text = "{";
  // The opening brace and 16,383 two-byte letters make 16,384 characters in 32,767 bytes; the
  // 3,616 letters x after them bring the total to 20,000 characters.
  for (int i = 0; i < 16383; ++i) text += "é";
  text += std::string(20000 - 16384, 'x');
  write_file(file(), text);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load_session_metadata(fixed(), "m1"));
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string head = "[SessionStorage] session.json raw (truncated):\n";
  auto at = err.find(head);
  ASSERT_NE(at, std::string::npos) << err.substr(0, 300);
  std::string shown = err.substr(at + head.size());
  // All output after the heading is compared, so the dump must stop after exactly 16,384
  // characters, show none of the x, and be the last thing logged.
  EXPECT_EQ(shown, text.substr(0, 1 + 16383 * 2) + "\n");
}

// The folder name wins over the id in the file, and the load stores the correction. The searched
// text has a space after the colon, which the compact minimal_text() lacks, so finding it proves
// that the file was rewritten.
TEST_F(SessionRecordTest, RecordInAnotherFolderTakesTheFolderName) {
  write_file(file(), minimal_text("B"));
  auto loaded = load_session_metadata(fixed(), "m1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->id, "m1");
  EXPECT_NE(read_file(file()).find("\"id\": \"m1\""), std::string::npos);
}

TEST_F(SessionRecordTest, MissingFilesAndBadIds) {
  auto missing = load_session_metadata(fixed(), "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(load_session_metadata_or_message(fixed(), "absent").error().message,
            "IO error: No such file or directory");

  // These ids cannot name a folder directly under the root: one climbs out, one has a separator,
  // one is empty. They are refused as invalid and not reported as missing meetings.
  for (const char* id : {"..", "a/b", ""}) {
    EXPECT_EQ(load_session_metadata(fixed(), id).error().message(), "Invalid path: Invalid session ID") << id;
  }
  SessionMetadata escaping = full_record();
  escaping.id = "../escape";
  EXPECT_FALSE(save_session_metadata(fixed(), escaping));
  EXPECT_FALSE(fs::exists(dir() / "fixed" / "escape"));

  // A missing summary is a success without a value, unlike a missing session.json, which is an
  // error.
  EXPECT_EQ(read_session_summary(fixed(), "m1").value(), std::nullopt);
  write_file(folder() / "summary.md", "# Summary");
  EXPECT_EQ(read_session_summary(fixed(), "m1").value(), "# Summary");
}

TEST_F(SessionRecordTest, FilesAreReadWholeAndCheckedAsUtf8) {
  std::string long_text;
  for (int i = 0; long_text.size() < 300000; ++i) long_text += "Zeile " + std::to_string(i) + " \u00e9\U0001F600\n";
  for (const std::string& text : {std::string(), std::string("x"), std::string(65536, 'a'), long_text}) {
    write_file(folder() / "text.txt", text);
    auto read = read_utf8_file(folder() / "text.txt");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, text) << text.size();
  }
  // The bad byte is the very last one, so the check has to cover the whole file to find it.
  write_file(folder() / "text.txt", long_text + "\xFF");
  EXPECT_EQ(read_utf8_file(folder() / "text.txt").error().message(), "IO error: stream did not contain valid UTF-8");
  EXPECT_TRUE(read_utf8_file(folder() / "absent.txt").error().is_not_found());
  EXPECT_EQ(read_utf8_file(folder()).error().message(), "IO error: Is a directory");
}

TEST_F(SessionRecordTest, StateAndNameUpdatesStampUpdatedAt) {
  ASSERT_TRUE(save_session_metadata(fixed(), full_record()));
  auto updated = sessions::update_session_state(fixed(), "m1", SessionState::Error);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->state, SessionState::Error);
  // The saved stamp is a fixed moment in 2025, so an update that stamps the current time cannot
  // match it.
  EXPECT_NE(updated->updated_at, full_record().updated_at);
  EXPECT_TRUE(updated->updated_at.ends_with("+00:00"));
  EXPECT_EQ(load_session_metadata(fixed(), "m1")->state, SessionState::Error);

  // The record was saved with a provisional name; the final false has to clear that flag along
  // with setting the name.
  auto renamed = sessions::rename_session_metadata(fixed(), "m1", "Planning", false);
  ASSERT_TRUE(renamed);
  auto reloaded = load_session_metadata(fixed(), "m1");
  EXPECT_EQ(reloaded->name, "Planning");
  EXPECT_FALSE(reloaded->name_is_provisional);
  EXPECT_EQ(sessions::update_session_state(fixed(), "absent", SessionState::Idle).error().kind(), SessionStorageError::Kind::Io);
}

TEST(SessionTest, FromMetadataAndItsJson) {
  SessionMetadata record;
  record.id = "m1";
  record.name = "n";
  record.state = SessionState::Paused;
  record.created_at = "c";
  record.updated_at = "u";
  record.context_files = {"/a"};
  record.meeting = MeetingMetadata{"live", "r", "s", std::nullopt};
  sessions::Session session = sessions::session_from_metadata(record);
  EXPECT_EQ(session.recording_started_at, "s");
  EXPECT_EQ(core::to_compact_json(session_to_json(session)),
            R"({"id":"m1","name":"n","state":"paused","createdAt":"c","updatedAt":"u","recordingStartedAt":"s"})");

  // started_at still holds "s" here, so the missing recordingStartedAt is due to the source alone:
  // a "live" meeting passes its started_at on, an "import" does not.
  record.meeting->source = "import";
  record.opencode_session_id = "ses";
  session = sessions::session_from_metadata(record);
  EXPECT_EQ(session.recording_started_at, std::nullopt);
  EXPECT_EQ(core::to_compact_json(session_to_json(session)),
            R"({"id":"m1","name":"n","state":"paused","createdAt":"c","updatedAt":"u","opencodeSessionId":"ses"})");
}

}  // namespace
}  // namespace quorvil::storage
