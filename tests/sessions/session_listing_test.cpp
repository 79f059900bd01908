// Which meetings have content, the meeting list, the older layout's migration and the pass
// that sets meetings left mid-way to error.
#include "sessions/session_listing.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/meeting_fixture.h"
#include "sessions/layout_migration.h"
#include "sessions/session_content.h"
#include "sessions/session_list_command.h"
#include "sessions/session_manager.h"
#include "storage/capture_recovery.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "support/command_harness.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;
using enum storage::SessionState;

using SessionListingTest = MeetingStoreTest;

// Keeps the order of the records, so comparing the result with a list of ids checks the sorting as
// well as which meetings are present.
std::vector<std::string> ids_of(const std::vector<storage::SessionMetadata>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record.id);
  return ids;
}

// Each case adds one thing to a meeting that otherwise has no content. Most come as near misses:
// "[]" beside a one-element array, an empty .wav beside one byte, a blank summary beside a single
// letter.
TEST_F(SessionListingTest, TheContentRule) {
  struct Case {
    const char* name;
    // Takes the fixture as an argument, so the lambdas in the table need no capture and touch the
    // disk only when the loop below calls them, after the meeting has been made afresh.
    std::function<void(SessionListingTest&)> fill;
    bool content;
  };
  const std::vector<Case> cases = {
      {"nothing", [](auto&) {}, false},
      {"an empty chat", [](auto& t) { t.write(t.data("c") / "chat.json", "[]"); }, false},
      {"one chat message", [](auto& t) { t.write(t.data("c") / "chat.json", R"([{"any": 1}])"); }, true},
      {"an empty audio file", [](auto& t) { t.write(t.folder("c") / "audio" / "0001.wav", ""); }, false},
      {"one byte of audio", [](auto& t) { t.write(t.folder("c") / "audio" / "0001.wav", "x"); }, true},
      {"AUDIO.WAV in the folder", [](auto& t) { t.write(t.folder("c") / "AUDIO.WAV", "x"); }, true},
      {"a file named .wav", [](auto& t) { t.write(t.folder("c") / ".wav", "x"); }, false},
      {"a text file", [](auto& t) { t.write(t.folder("c") / "audio" / "notes.txt", "x"); }, false},
      {"a link to audio",
       [](auto& t) {
         // The link's target has a byte in it, so its size cannot explain the expected false. The
         // case also shows that a .wav lying directly in data/ is not counted as audio.
         t.write(t.data("c") / "real.wav", "x");
         // create_symlink does not make missing parent folders, so audio/ has to exist before the
         // link is made.
         fs::create_directories(t.folder("c") / "audio");
         fs::create_symlink(t.data("c") / "real.wav", t.folder("c") / "audio" / "0001.wav");
       },
       false},
      {"a blank summary", [](auto& t) { t.write(t.folder("c") / "summary.md", " \n\u3000"); }, false},
      {"a summary", [](auto& t) { t.write(t.folder("c") / "summary.md", "x"); }, true},
      {"an empty to-do list", [](auto& t) { t.write(t.data("c") / "todos.json", "[]"); }, false},
      {"a to-do list", [](auto& t) { t.write(t.data("c") / "todos.json", "[0]"); }, true},
      {"a live transcript", [](auto& t) { t.write_realtime_transcript("c", {line("l1", "hi")}); }, true},
      {"an older layout's live transcript", [](auto& t) { t.write(t.folder("c") / "realtime_transcript.json", "[1]"); },
       true},
      {"a capture copy without audio", [](auto& t) { t.write_recovery_copy("c", 0, {line("l1", "hi")}); }, true},
      {"a meeting block", [](auto& t) { t.make_meeting("c", Idle, true); }, true},
  };
  for (const auto& c : cases) {
    // Without this, a file left by an earlier case would still count as content and a later case
    // that expects false would fail.
    fs::remove_all(folder("c"));
    // Passing false leaves out the meeting block, which is content in itself. The last case calls
    // make_meeting again with true to put the block back.
    make_meeting("c", Idle, false);
    c.fill(*this);
    EXPECT_EQ(session_has_content(root(), "c"), c.content) << c.name;
  }
}

TEST_F(SessionListingTest, NewestFirstStableAndLimited) {
  make_meeting("old", Ready, true, "2026-01-01T00:00:00+00:00");
  make_meeting("new", Ready, true, "2026-02-01T00:00:00+00:00");
  make_meeting("twin-a", Ready, true, "2026-01-15T00:00:00+00:00");
  make_meeting("twin-b", Ready, true, "2026-01-15T00:00:00+00:00");
  // This meeting and the broken one carry the newest time, so if either got into the list it would
  // come first and push "new" out of ids[0].
  make_meeting("empty", Ready, false, "2026-03-01T00:00:00+00:00");
  make_meeting("broken", Ready, true, "2026-03-01T00:00:00+00:00");
  // Overwrites a valid record with JSON that is cut off after its first character. The meeting
  // block the record had can then no longer be read.
  write(folder("broken") / "session.json", "{");
  // Neither entry is a meeting: one is a folder without session.json, the other a plain file among
  // the meeting folders. The listing has to pass over both without failing.
  fs::create_directories(account_folder(kUser) / "stray");
  write(account_folder(kUser) / "file.txt", "not a meeting");

  ::testing::internal::CaptureStderr();
  // No limit is given here, so the result holds every meeting that can be listed.
  auto all = list_session_metadata(root(), std::nullopt);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(all) << all.error().message();
  auto ids = ids_of(*all);
  // Six meetings were made; "empty" has no content and "broken" has no readable record, which
  // leaves new, the two twins and old.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], "new");
  EXPECT_EQ(ids[3], "old");
  // Equal times keep the order of the folder listing.
  std::vector<std::string> listed;
  // The order of a directory_iterator is unspecified, so the expected order of the twins is read
  // from the disk instead of being assumed from their names.
  for (const auto& entry : fs::directory_iterator(account_folder(kUser))) {
    auto name = entry.path().filename().string();
    if (name.starts_with("twin")) listed.push_back(name);
  }
  EXPECT_EQ((std::vector<std::string>{ids[1], ids[2]}), listed);

  ::testing::internal::CaptureStderr();
  // The limit is applied after sorting: with 1 the newest meeting is returned, whichever folder is
  // visited first. A limit of 0 means an empty list, not "no limit", and 99 simply returns the
  // four there are.
  EXPECT_EQ(ids_of(*list_session_metadata(root(), 1)), std::vector<std::string>{"new"});
  EXPECT_TRUE(list_session_metadata(root(), 0)->empty());
  EXPECT_EQ(list_session_metadata(root(), 99)->size(), 4u);
  ::testing::internal::GetCapturedStderr();

  // Being signed out is not an error: the call succeeds with an empty list. This step comes last
  // because the checks above need an active account.
  storage::set_active_account_scope(std::nullopt);
  auto signed_out = list_session_metadata(root(), std::nullopt);
  ASSERT_TRUE(signed_out);
  EXPECT_TRUE(signed_out->empty());
}

// The listing loads the session.json its content rule read: a record is healed and rewritten as
// the loader does it, a broken one is left out, and only a record that parses as it stands
// counts as a meeting block.
TEST_F(SessionListingTest, StoredRecordsAreHealedOrLeftOut) {
  make_meeting("m", Ready);
  const std::string valid = read(folder("m") / "session.json");
  // The search text must match the stored formatting exactly, including the space after the colon.
  // If the writer's format changed, find would return npos and replace would throw
  // std::out_of_range.
  const std::string own_id = "\"id\": \"m\"";
  const std::string other_id = std::string(valid).replace(valid.find(own_id), own_id.size(), "\"id\": \"other\"");
  struct Case {
    const char* name;
    std::optional<std::string> record;  // none: no session.json
    bool transcript;
    // Whether the meeting still appears. This is separate from the call's own result, which has to
    // be a success in each case.
    bool listed;
    std::string message;  // what standard error shows
    // When false, the file must keep its exact bytes. When true, it must parse again and carry the
    // folder's own id and path.
    bool rewritten;
  };
  // The same bytes, valid + "}", appear twice. With a live transcript the meeting has content, so
  // the record is loaded, healed and listed. Without one, the record does not count as a meeting
  // block, so the meeting is left out silently and its file is not touched. The byte 0xff can
  // never occur in valid UTF-8.
  const std::vector<Case> cases = {
      {"another meeting's id", other_id, true, true, "", true},
      {"trailing bytes", valid + "}", true, true, "Recovered malformed session.json (trailing bytes) for session=m",
       true},
      {"cut off", valid.substr(0, valid.size() / 2), true, false, "Malformed session.json for session=m", false},
      {"not UTF-8", "\xff", true, false, "", false},
      {"missing", std::nullopt, true, false, "", false},
      {"a meeting block with trailing bytes and nothing else", valid + "}", false, false, "", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder("m"));
    // The folder is built by hand because make_meeting would write a valid session.json, and the
    // "missing" case needs there to be none.
    fs::create_directories(data("m"));
    if (c.record) write(folder("m") / "session.json", *c.record);
    if (c.transcript) write_realtime_transcript("m", {line("l1", "hi")});

    ::testing::internal::CaptureStderr();
    auto listed = list_session_metadata(root(), std::nullopt);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // One damaged record must not make the whole listing fail; it only costs that meeting its
    // place in the list.
    ASSERT_TRUE(listed) << c.name << ": " << listed.error().message();
    EXPECT_EQ(ids_of(*listed), c.listed ? std::vector<std::string>{"m"} : std::vector<std::string>{}) << c.name;
    // An empty message demands silence. It needs its own branch because searching for an empty
    // string succeeds on any output.
    if (c.message.empty()) {
      EXPECT_EQ(err, "") << c.name;
    } else {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    }
    // With no record written there is no file to read back or compare.
    if (!c.record) continue;
    const std::string stored = read(folder("m") / "session.json");
    if (!c.rewritten) {
      EXPECT_EQ(stored, *c.record) << c.name;
      continue;
    }
    // A healed record is checked by its meaning, not its bytes: it has to parse, and an id of
    // "other" must have become "m" again, the name of the folder.
    auto reread = storage::parse_session_metadata(stored);
    ASSERT_TRUE(reread) << c.name << ": " << reread.error().message;
    EXPECT_EQ(reread->id, "m") << c.name;
    EXPECT_EQ(reread->session_dir, folder("m").string()) << c.name;
  }
}

TEST_F(SessionListingTest, MeetingsLeftMidWayAreSetToError) {
  // The first row holds the four states that count as left mid-way; the three states in the second
  // row must come through unchanged.
  const std::vector<std::pair<std::string, storage::SessionState>> meetings = {
      {"rec", Recording}, {"pause", Paused}, {"proc", Processing}, {"exec", Executing},
      {"ready", Ready},   {"idle", Idle},    {"done", Completed},
  };
  for (const auto& [id, state] : meetings) make_meeting(id, state);
  // Also left in Recording, but without content. The pass skips it, so the count below is 4 and
  // not 5, and its state stays Recording.
  make_meeting("abandoned", Recording, false);

  auto count = reconcile_interrupted_sessions(root());
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 4u);
  std::map<std::string, storage::SessionState> expected = {{"rec", Error},  {"pause", Error}, {"proc", Error},
                                                  {"exec", Error}, {"ready", Ready}, {"idle", Idle},
                                                  {"done", Completed}, {"abandoned", Recording}};
  for (const auto& [id, state] : expected) EXPECT_EQ(load_session_metadata(root(), id)->state, state) << id;

  ::testing::internal::CaptureStdout();
  // The first pass already moved the four meetings to Error, which is not a mid-way state, so a
  // second pass changes nothing. With a count of zero no line is printed at all.
  reconcile_and_report_interrupted_sessions(root());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // One fresh meeting in Recording makes the next count exactly 1, as "abandoned" is still passed
  // over.
  make_meeting("rec2", Recording);
  ::testing::internal::CaptureStdout();
  reconcile_and_report_interrupted_sessions(root());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[startup] reconciled 1 interrupted session(s) to Error\n");

  // Signed out, the pass finds no meetings and returns zero instead of an error.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(reconcile_interrupted_sessions(root()), 0u);
}

// Makes one chosen rename fail and hands the others to the real file system, so a migration can be
// stopped at a known item.
class FailingRename : public storage::FileSystemSeam {
 public:
  explicit FailingRename(std::string name) : m_name(std::move(name)) {}
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // Only the last part of the source path is compared, so the failure applies to that file name
    // in any folder. The error's text is what the migration prints after "error=".
    if (from.filename() == m_name) return std::make_error_code(std::errc::permission_denied);
    return storage::FileSystemSeam::rename(from, to);
  }

 private:
  std::string m_name;
};

TEST_F(SessionListingTest, TheOlderLayoutIsMovedIntoData) {
  // Runs the migration and returns what it wrote to standard error, which is where it reports
  // moved items, duplicates and failures.
  auto migrate = [&](const std::string& id) {
    ::testing::internal::CaptureStderr();
    migrate_session_layout(root(), folder(id));
    return ::testing::internal::GetCapturedStderr();
  };
  make_meeting("todos", Ready);
  write(folder("todos") / "todos.json",
        R"([{"id":"t1","description":"Send the notes","status":"completed","priority":"high","taskType":"doc","createdAt":"x"}])");
  EXPECT_EQ(migrate("todos"), "[SessionStorage] migrate: session=todos moved 1 item(s) into data/\n");
  EXPECT_FALSE(fs::exists(folder("todos") / "todos.json"));
  EXPECT_TRUE(fs::exists(data("todos") / "todos.json"));
  EXPECT_NE(read(folder("todos") / "todos.md").find("- [\u2713] Send the notes  (priority: high)\n"), std::string::npos);

  // The two copies differ, "[1]" and "[2]", so the reads below can tell that neither was
  // overwritten or deleted.
  make_meeting("dup", Ready);
  write(folder("dup") / "chat.json", "[1]");
  write(data("dup") / "chat.json", "[2]");
  // A duplicate is reported but does not stop the migration, so the closing line still appears,
  // with a count of 0.
  EXPECT_EQ(migrate("dup"),
            "[SessionStorage] migrate: duplicate chat.json at root and data/ for session=dup \u2014 keeping data/ copy, "
            "leaving root copy in place\n"
            "[SessionStorage] migrate: session=dup moved 0 item(s) into data/\n");
  EXPECT_EQ(read(folder("dup") / "chat.json"), "[1]");
  EXPECT_EQ(read(data("dup") / "chat.json"), "[2]");

  make_meeting("fails", Ready);
  for (const char* name : {"transcript.json", "todos.json", "chat.json"}) write(folder("fails") / name, "[]");
  {
    // The block limits the failure to one run: when it ends the seam is removed, and the retry
    // below uses the real rename.
    FailingRename seam("todos.json");
    storage::ScopedFileSystemSeam scoped(seam);
    EXPECT_EQ(migrate("fails"),
              "[SessionStorage] migrate: rename todos.json failed for session=fails error=Permission denied \u2014 "
              "aborting migration for this session\n");
  }
  EXPECT_TRUE(fs::exists(data("fails") / "transcript.json"));
  EXPECT_TRUE(fs::exists(folder("fails") / "chat.json"));
  EXPECT_FALSE(fs::exists(data("fails") / "chat.json"));
  // Tried again at the next listing.
  EXPECT_EQ(migrate("fails"), "[SessionStorage] migrate: session=fails moved 2 item(s) into data/\n");

  make_meeting("folder", Ready);
  // Folders follow the same duplicate rule as files, even when both are empty. The message marks
  // them with a trailing slash.
  fs::create_directories(folder("folder") / "parsed_context");
  fs::create_directories(data("folder") / "parsed_context");
  EXPECT_NE(migrate("folder").find("duplicate parsed_context/ at root"), std::string::npos);

  // Nothing lies in the older place, so the migration prints nothing and does not create
  // transcript.md, although there is a live transcript it could be made from.
  make_meeting("current", Ready);
  write_realtime_transcript("current", {line("l1", "hi")});
  EXPECT_EQ(migrate("current"), "");
  EXPECT_FALSE(fs::exists(folder("current") / "transcript.md"));
}

TEST_F(SessionListingTest, MigrationRegeneratesTheTranscriptMarkdown) {
  make_meeting("m1", Ready);
  // The transcript starts in the older place while the correction notes are already in data/.
  // Moving the transcript rebuilds the Markdown with the notes applied: "Jon said hi" by Ada
  // becomes "Ada: John said hi".
  write(folder("m1") / "transcript.json", *storage::serialize_transcript_lines_pretty({line("l1", "Jon said hi", "Ada")}));
  write(data("m1") / "user_correction_notes.json", R"([{"original":"Jon","corrected":"John","reason":"r"}])");
  ::testing::internal::CaptureStderr();
  migrate_session_layout(root(), folder("m1"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read(folder("m1") / "transcript.md"), "Ada: John said hi\n");
}

// Runs the real commands through the harness against the fixture's own folder, so files a test
// writes directly are what the command reads.
class ListSessionsCommandTest : public MeetingStoreTest {
 public:
  // The base fixture must provide root() from its constructor, because GoogleTest calls SetUp only
  // after this constructor has run.
  ListSessionsCommandTest() {
    m_harness.states().manage(
        std::make_shared<SessionManagerState>(SessionManagerState{std::make_shared<SessionManager>(root())}));
  }

  // There are two levels of result. The outer one says whether the harness could make the call and
  // is checked here; the inner one says whether the command accepted its arguments and is
  // returned, so that a test can expect a refusal.
  testing::CommandAnswer list(Json args = Json::object()) {
    ::testing::internal::CaptureStderr();
    auto answer = m_harness.call("list_sessions", std::move(args));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answer) << answer.error().message;
    return *answer;
  }

  testing::CommandHarness m_harness;
};

TEST_F(ListSessionsCommandTest, RowsCountsAndAutomaticTitles) {
  auto untitled = make_meeting("named", Ready, true, "2026-01-02T00:00:00+00:00");
  // This placeholder name is what lets the listing choose a title from the summary.
  untitled.name = "Untitled Session";
  ASSERT_TRUE(save_session_metadata(root(), untitled));
  // The heading and the bullet are skipped, and the first plain line is cut at its first full
  // stop, which gives "We shipped the release".
  write(folder("named") / "summary.md", "# Weekly sync\n\n- bullet\nWe shipped the release. Then we ate.\n");
  make_meeting("chat-only", Ready, false, "2026-01-01T00:00:00+00:00");
  write(data("chat-only") / "chat.json", R"([{"role":"user","content":"hi","createdAt":"x"}])");

  auto answer = list();
  ASSERT_TRUE(answer.ok) << answer.error_text();
  const Json rows = answer.value["data"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], "named");
  EXPECT_EQ(rows[0]["title"], "We shipped the release");
  EXPECT_EQ(rows[0]["isMeeting"], true);
  // The new title is saved in session.json as well as shown in the row, and it is no longer marked
  // as provisional.
  EXPECT_EQ(load_session_metadata(root(), "named")->name, "We shipped the release");
  EXPECT_FALSE(load_session_metadata(root(), "named")->name_is_provisional);
  // Comparing the text also fixes the order of the keys and shows that no "interrupted" key is
  // present. A chat gives the meeting content, but does not make isMeeting true.
  EXPECT_EQ(rows[1].dump(), R"({"id":"chat-only","title":"Meeting chat-only","createdAt":"2026-01-01T00:00:00+00:00",)"
                            R"("updatedAt":"2026-03-01T11:00:00+00:00","transcriptLineCount":0,"chatMessageCount":1,)"
                            R"("isMeeting":false})");

  EXPECT_EQ(list({{"limit", 0}}).value, Json({{"success", true}, {"data", Json::array()}}));
  // A null limit is treated like a missing one, so both meetings come back.
  EXPECT_EQ(list({{"limit", nullptr}}).value["data"].size(), 2u);
  // Both are valid JSON numbers, but a limit has to be a whole number of zero or more. The refusal
  // names the argument and the command.
  for (Json bad : {Json(-1), Json(2.5)}) {
    auto refused = list({{"limit", bad}});
    EXPECT_FALSE(refused.ok) << bad;
    EXPECT_TRUE(refused.error_text().starts_with("invalid args `limit` for command `list_sessions`")) << refused.error_text();
  }
}

// The stored transcript is counted when it exists, else the live one; a file the parser refuses
// counts no lines and gives the meeting no content by itself.
TEST_F(ListSessionsCommandTest, TranscriptLineCounts) {
  const std::string two = *storage::serialize_transcript_lines_pretty({line("l1", "one"), line("l2", "two")});
  // Three live lines against two stored ones, so the count alone tells which file was used.
  const std::vector<storage::TranscriptLine> three = {line("r1", "a"), line("r2", "b"), line("r3", "c")};
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool live;
    bool meeting_block;
    std::optional<std::size_t> lines;  // none: not listed
    bool is_meeting;
  };
  // An existing stored transcript wins even when it is "[]" or refused: the count is then 0, not
  // the 3 live lines, while the live file still gives the meeting content. With a refused file and
  // nothing else, the meeting is not listed. Reading stops at a NUL byte, so the text after it
  // does not spoil the two lines before it.
  const std::vector<Case> cases = {
      {"both transcripts", two, true, false, 2, true},
      {"only the live transcript", std::nullopt, true, false, 3, true},
      {"an empty stored transcript", "[]", true, false, 0, true},
      {"a key given twice", R"([{"id":"a","timestamp":1,"text":"t","text":"u"}])", true, false, 0, true},
      {"a line without its text", R"([{"id":"a","timestamp":1}])", false, true, 0, true},
      {"only a refused transcript", R"([{"id":"a","timestamp":-1,"text":"t"}])", false, false, std::nullopt, false},
      {"a NUL byte after the array", two + std::string(1, '\0') + "ignored", false, false, 2, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder("m"));
    make_meeting("m", Ready, c.meeting_block);
    if (c.stored) write(data("m") / "transcript.json", *c.stored);
    if (c.live) write_realtime_transcript("m", three);
    const Json rows = list().value["data"];
    if (!c.lines) {
      EXPECT_TRUE(rows.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0]["transcriptLineCount"], *c.lines) << c.name;
    EXPECT_EQ(rows[0]["isMeeting"], c.is_meeting) << c.name;
  }
}

// The rows of a table of meetings as the meeting list shows them, each byte for byte: finished,
// recording, killed and imported meetings, with and without a summary.
TEST_F(ListSessionsCommandTest, TheRowsOfEveryKindOfMeeting) {
  const std::string two = *storage::serialize_transcript_lines_pretty({line("l1", "one"), line("l2", "two")});
  const std::vector<storage::TranscriptLine> three = {line("r1", "a"), line("r2", "b"), line("r3", "c")};
  const std::string chat = R"([{"role":"user","content":"hi","createdAt":"x"},{"role":"assistant","content":"yo","createdAt":"y"}])";

  auto titled = make_meeting("ready-summary", Ready, true, "2026-01-09T00:00:00+00:00");
  // The provisional flag has the same effect as the placeholder name: the title is taken from the
  // summary although the meeting already has a name.
  titled.name_is_provisional = true;
  ASSERT_TRUE(save_session_metadata(root(), titled));
  write(data("ready-summary") / "transcript.json", two);
  write_realtime_transcript("ready-summary", three);
  write(folder("ready-summary") / "summary.md", "## Notes\nThe budget was approved. More later.\n");
  write(data("ready-summary") / "chat.json", chat);

  make_meeting("ready", Ready, true, "2026-01-08T00:00:00+00:00");
  write_realtime_transcript("ready", three);

  make_meeting("recording", Recording, true, "2026-01-07T00:00:00+00:00");
  write(folder("recording") / "audio" / "0001.wav", "RIFF");
  write_realtime_transcript("recording", {line("r1", "live")});

  make_meeting("interrupted", Error, true, "2026-01-06T00:00:00+00:00");
  // No transcript file is written for this meeting, so the three lines in its row come from the
  // capture copy. Together with the Error state the copy also makes the row say interrupted.
  write_recovery_copy("interrupted", 64, three);

  auto imported = make_meeting("imported-summary", Ready, false, "2026-01-05T00:00:00+00:00");
  // Adds the meeting block by hand, since make_meeting was told to leave it out.
  imported.meeting = storage::MeetingMetadata{"imported", imported.created_at, std::nullopt, std::nullopt};
  ASSERT_TRUE(save_session_metadata(root(), imported));
  write(folder("imported-summary") / "audio" / "talk.MP3", "ID3");
  write(data("imported-summary") / "transcript.json", two);
  // This name is not marked provisional, so the summary must not replace it and the row keeps
  // "Meeting imported-summary".
  write(folder("imported-summary") / "summary.md", "The talk was recorded.\n");

  // Reuses the record for a second imported meeting without a summary. The id, name and time must
  // all change before saving, and the data folder is made by hand because make_meeting is not
  // called for it.
  imported.id = "imported";
  imported.name = "Meeting imported";
  imported.created_at = "2026-01-04T00:00:00+00:00";
  std::filesystem::create_directories(data("imported"));
  ASSERT_TRUE(save_session_metadata(root(), imported));
  write(folder("imported") / "audio" / "talk.mp3", "ID3");

  make_meeting("audio-only", Ready, false, "2026-01-03T00:00:00+00:00");
  write(folder("audio-only") / "audio" / "0001.wav", "RIFF");

  // A summary is enough for a place in the list but not for isMeeting, whereas audio alone, as in
  // the meeting above, is enough for both.
  make_meeting("summary-only", Idle, false, "2026-01-02T00:00:00+00:00");
  write(folder("summary-only") / "summary.md", "Notes taken by hand.");

  make_meeting("refused-transcript", Ready, false, "2026-01-01T00:00:00+00:00");
  write(data("refused-transcript") / "transcript.json", R"([{"id":"a","timestamp":-1,"text":"t"}])");
  // The stored file still decides the count, so the row shows 0 lines. The live transcript is what
  // gets the meeting listed and makes isMeeting true.
  write_realtime_transcript("refused-transcript", three);

  // Has the newest time of all but no content, so listing it by mistake would shift every row by
  // one.
  make_meeting("unused", Idle, false, "2026-01-10T00:00:00+00:00");

  // Builds the row as text, so key order and spacing are compared too. The interrupted key is
  // added only when it is true.
  auto row = [](const std::string& id, const std::string& title, const std::string& created,
                const std::string& updated, int lines, int messages, bool meeting, bool interrupted = false) {
    return R"({"id":")" + id + R"(","title":")" + title + R"(","createdAt":")" + created + R"(","updatedAt":")" +
           updated + R"(","transcriptLineCount":)" + std::to_string(lines) + R"(,"chatMessageCount":)" +
           std::to_string(messages) + R"(,"isMeeting":)" + (meeting ? "true" : "false") +
           (interrupted ? R"(,"interrupted":true})" : "}");
  };
  const std::string updated = "2026-03-01T11:00:00+00:00";
  // The first listing retitles "ready-summary" and saves it. The second checks that the rows stay
  // the same once that title is settled.
  for (int listing = 0; listing < 2; ++listing) {
    const Json rows = list().value["data"];
    // Read after the listing because saving the new title can change the time; the other rows keep
    // the time they were given.
    const std::string retitled = load_session_metadata(root(), "ready-summary")->updated_at;
    const std::vector<std::string> expected = {
        row("ready-summary", "The budget was approved", "2026-01-09T00:00:00+00:00", retitled, 2, 2, true),
        row("ready", "Meeting ready", "2026-01-08T00:00:00+00:00", updated, 3, 0, true),
        row("recording", "Meeting recording", "2026-01-07T00:00:00+00:00", updated, 1, 0, true),
        row("interrupted", "Meeting interrupted", "2026-01-06T00:00:00+00:00", updated, 3, 0, true, true),
        row("imported-summary", "Meeting imported-summary", "2026-01-05T00:00:00+00:00", updated, 2, 0, true),
        row("imported", "Meeting imported", "2026-01-04T00:00:00+00:00", updated, 0, 0, true),
        row("audio-only", "Meeting audio-only", "2026-01-03T00:00:00+00:00", updated, 0, 0, true),
        row("summary-only", "Meeting summary-only", "2026-01-02T00:00:00+00:00", updated, 0, 0, false),
        row("refused-transcript", "Meeting refused-transcript", "2026-01-01T00:00:00+00:00", updated, 0, 0, true),
    };
    // Stops the test on a wrong count, so the loop below cannot index past the rows.
    ASSERT_EQ(rows.size(), expected.size()) << rows.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i].dump(), expected[i]) << "listing " << listing;
  }
}

// A killed recording (in error with its interruption receipt) is told apart from other errors.
TEST_F(ListSessionsCommandTest, AKilledRecordingIsListedAsInterrupted) {
  make_meeting("killed", Error, true, "2026-01-03T00:00:00+00:00");
  // The receipt is just an empty object: its presence in data/ together with the Error state is
  // enough.
  write(data("killed") / std::string(storage::kCaptureReceiptName), "{}");
  make_meeting("failed", Error, true, "2026-01-02T00:00:00+00:00");
  // A receipt left beside a meeting that is Ready again must not mark it as interrupted.
  make_meeting("resumed", Ready, true, "2026-01-01T00:00:00+00:00");
  write(data("resumed") / std::string(storage::kCaptureReceiptName), "{}");
  const Json rows = list().value["data"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["interrupted"], true);
  // The key must be absent, not present with the value false.
  EXPECT_FALSE(rows[1].contains("interrupted"));
  EXPECT_FALSE(rows[2].contains("interrupted"));
}

TEST_F(ListSessionsCommandTest, OneMeetingsRecordById) {
  make_meeting("m1", Ready);
  auto found = m_harness.call("get_session_by_id", {{"sessionId", "m1"}});
  ASSERT_TRUE(found && found->ok);
  EXPECT_EQ(found->value["data"]["id"], "m1");
  // The key is left out altogether instead of being sent as null.
  EXPECT_FALSE(found->value["data"].contains("opencodeSessionId"));
  // An unknown id is not a failed command: the call itself is ok, and the failure is carried in
  // the body as success false with an error text.
  auto missing = m_harness.call("get_session_by_id", {{"sessionId", "nope"}});
  ASSERT_TRUE(missing && missing->ok);
  EXPECT_EQ(missing->value, Json({{"success", false}, {"error", "Storage error: IO error: No such file or directory"}}));
}

TEST(SessionTitleTest, TheFirstPlainSentenceOfTheSummary) {
  // A dash or star followed by text is a bullet and is skipped, but a bare "-" is taken as the
  // title. "1. first" is cut at its full stop and gives "1". A full-width question mark ends a
  // sentence as well, and surrounding spaces, quotes and a carriage return are dropped. The
  // placeholder name itself yields no title, so it cannot be chosen again.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"# Title\n\n- a bullet\n* another\nPlain line here. Second sentence.", "Plain line here"},
      {"2026 was a year.\n1.2.3 list\n...", std::nullopt},
      {"1. first", "1"},
      {"## Only headings\n#again", std::nullopt},
      {"Decisions\r\nmore", "Decisions"},
      {"   \"Quoted title\"!  rest", "Quoted title"},
      {"Untitled Session", std::nullopt},
      {"Pricing\uFF1F next", "Pricing"},
      {"-\nReal one", "-"},
  };
  // Where no title is expected the result has to be nullopt; an empty string would not compare
  // equal.
  for (const auto& [summary, title] : cases) EXPECT_EQ(title_from_summary(summary), title) << summary;
}

}  // namespace
}  // namespace quorvil::sessions
