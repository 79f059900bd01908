// `update_summary_note` through the command bridge: the request's forms and the reader's
// refusals, the guards, the optimistic comparisons that leave every file as it was, the note the
// edit changes, and the session manager's copies after the edit (also when reading the files
// back fails after they were written).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host/transition_lock.h"
#include "meeting_vocabulary/vocabulary_edits.h"
#include "speaker_commands/meeting_edit_guard.h"
#include "speaker_commands/summary_note_update.h"
#include "storage/account_scope.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "core/json_read.h"
#include "summary/meeting_notes.h"
#include "support/run_task.h"
#include "support/session_command_fixture.h"
#include "support/speaker_names_meeting.h"

namespace quorvil::speaker_commands::summary_note_update_test {

namespace fs = std::filesystem;
using core::Json;
using summary::MeetingNote;

// Both time stamps start equal and the edited flag starts false, so a saved edit shows up later as
// a note whose update stamp and flag have moved while its creation stamp has not.
MeetingNote note(std::string id, std::string content) {
  return {std::move(id), "m1", std::move(content), false, "2026-03-01T10:00:00+00:00", "2026-03-01T10:00:00+00:00"};
}

// The helpers are public because the lambdas in the case tables below receive the fixture by
// reference and call them from outside the class.
class SummaryNoteUpdateTest : public sessions::SessionCommandTest {
 public:
  // A meeting without a summary document: summary.md and data/notes.json bound to it.
  void plain_meeting(const std::vector<MeetingNote>& notes, std::optional<std::string> summary) {
    make_meeting("m1", storage::SessionState::Completed);
    // With no summary given, summary.md is not written at all, which is a different state from an
    // empty summary.md; the notes file is then bound to the empty text.
    if (summary) write(folder("m1") / "summary.md", *summary);
    write(data("m1") / "notes.json", summary::meeting_notes_file_text(notes, summary.value_or("")));
  }
  // The meeting the speaker commands are tried on: two speakers and a summary document.
  void document_meeting() { ASSERT_TRUE(testing::seed_speaker_meeting(root(), "m1")); }
  void open(const std::string& id) {
    // A failed ASSERT here returns from this helper alone, so the calling test carries on after
    // the failure is recorded.
    auto answer = call("load_session", {{"sessionId", id}});
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  }

  std::string summary_text() { return read(folder("m1") / "summary.md"); }
  std::vector<MeetingNote> stored_notes() {
    // The load has two layers: an error fails the test, while a successful load that holds no
    // notes comes back as an empty list. Callers must therefore not take an empty list as proof
    // that data/notes.json is missing.
    auto notes = summary::load_meeting_notes(root(), "m1");
    EXPECT_TRUE(notes) << notes.error().message();
    return notes && *notes ? **notes : std::vector<MeetingNote>{};
  }
  Json held_notes() { return Json(testing::run(m_manager->active_notes())); }
  std::optional<std::string> held_summary() { return testing::run(m_manager->active_summary_text()); }

  // Every file of the account, by path.
  std::map<std::string, std::string> files() const {
    // Comparing two of these maps shows a file that was added, removed or changed in content,
    // since the key is the path and the value the whole text.
    std::map<std::string, std::string> out;
    // Iterating over a folder that does not exist would throw, so an account with no folder gives
    // an empty map.
    if (!fs::exists(account_folder(kUser))) return out;
    for (const auto& entry : fs::recursive_directory_iterator(account_folder(kUser))) {
      if (entry.is_regular_file()) out[entry.path().string()] = read(entry.path());
    }
    return out;
  }

  // Without `expected_summary` the request carries summary.md as it is at the time of the call, so
  // it has to be built after the meeting is prepared. Passing "" is not the same as leaving it
  // out: the empty text is then sent as it stands.
  Json request(std::string note_id, std::string expected_content, std::string content,
               std::optional<std::string> expected_summary = std::nullopt) {
    return {{"sessionId", "m1"},
            {"expectedUserId", kUser},
            {"noteId", std::move(note_id)},
            {"expectedSummary", expected_summary ? *expected_summary : summary_text()},
            {"expectedContent", std::move(expected_content)},
            {"content", std::move(content)}};
  }
  // A refusal can come back in two ways, as an error of the call itself or as an answer that is
  // not ok, and callers have to look at both.
  core::Result<testing::CommandAnswer> update(Json request) {
    return m_harness.call("update_summary_note", {{"request", std::move(request)}});
  }
  // "saved", or the refusal's text.
  std::optional<host::TransitionLock::Guard> m_transition;

  // Folds both kinds of refusal into one text, so a case can state the expected message without
  // caring which layer produced it.
  std::string outcome(Json request) {
    auto answer = update(std::move(request));
    if (!answer) return answer.error().message;
    return answer->ok ? "saved" : answer->error_text();
  }
};

// The case table below copies this string while it is being initialised. Objects in one file are
// initialised in order of definition, so it has to stay above the table.
const std::string kConflict(kSummaryChanged);

// The notes of a JSON list, whatever the order of their keys.
std::vector<MeetingNote> notes_of(const Json& list) {
  std::vector<MeetingNote> notes;
  for (const auto& record : list) notes.push_back(core::read_json<MeetingNote>(record).value());
  return notes;
}

// One refused edit. The test runs `prepare`, takes its snapshots, and then builds the request,
// which is a function rather than a value because it may read the files that `prepare` wrote.
struct RefusalCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  std::function<void(SummaryNoteUpdateTest&)> prepare;
  std::function<Json(SummaryNoteUpdateTest&)> request;
  // Compared in full, not as a prefix, so a changed word in the message fails the case.
  std::string text;
};
// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// Most cases start from an edit that would be saved and change one condition. Those with an empty
// `prepare` need no meeting, because the request's form or its session id is refused first. The
// array form gives its six values in the order the unknown field message lists them, and
// 9223372036854775808 is one more than the largest signed 64-bit integer.
const RefusalCase kRefusals[] = {
    {"TheNoteChangedElsewhere", [](auto& t) { t.plain_meeting({note("n1", "Ship it.")}, "Ship it."); t.open("m1"); },
     [](auto& t) { return t.request("n1", "Ship it later.", "Ship it now."); }, kConflict},
    {"TheSummaryChangedElsewhere", [](auto& t) { t.plain_meeting({note("n1", "Ship it.")}, "Ship it."); t.open("m1"); },
     [](auto& t) { return t.request("n1", "Ship it.", "Ship it now.", "Ship it. "); }, kConflict},
    {"AnUnknownNoteId", [](auto& t) { t.plain_meeting({note("n1", "Ship it.")}, "Ship it."); t.open("m1"); },
     [](auto& t) { return t.request("n2", "Ship it.", "Ship it now."); }, kConflict},
    {"NoMeetingOpen", [](auto& t) { t.plain_meeting({note("n1", "Ship it.")}, "Ship it."); },
     [](auto& t) { return t.request("n1", "Ship it.", "Ship it now."); }, kConflict},
    {"AnotherMeetingOpen",
     [](auto& t) {
       t.plain_meeting({note("n1", "Ship it.")}, "Ship it.");
       // m1 is stored just as the request expects; what is wrong is that m2 is the meeting held
       // open.
       t.make_meeting("m2", storage::SessionState::Completed);
       t.open("m2");
     },
     [](auto& t) { return t.request("n1", "Ship it.", "Ship it now."); }, kConflict},
    {"NoSummaryText", [](auto& t) { t.plain_meeting({note("n1", "Ship it.")}, std::nullopt); t.open("m1"); },
     [](auto& t) { return t.request("n1", "Ship it.", "Ship it now.", ""); }, kConflict},
    {"ANegativeAccount", [](auto& t) { t.plain_meeting({note("n1", "Ship it.")}, "Ship it."); t.open("m1"); },
     [](auto& t) {
       auto r = t.request("n1", "Ship it.", "Ship it now.");
       // -1 still fits the signed type, so it gets past the reader and is answered as a changed
       // account, not as an invalid argument.
       r["expectedUserId"] = -1;
       return r;
     },
     std::string(kAccountChanged)},
    {"AnotherAccount", [](auto& t) { t.plain_meeting({note("n1", "Ship it.")}, "Ship it."); t.open("m1"); },
     [](auto& t) {
       auto r = t.request("n1", "Ship it.", "Ship it now.");
       r["expectedUserId"] = 8;
       return r;
     },
     std::string(kAccountChanged)},
    {"AStoredBusyState",
     [](auto& t) {
       t.plain_meeting({note("n1", "Ship it.")}, "Ship it.");
       t.open("m1");
       // The meeting is opened while completed and turned busy afterwards, so the refusal has to
       // come from the state on disk and not from the one seen at opening.
       t.make_meeting("m1", storage::SessionState::Processing);
     },
     [](auto& t) { return t.request("n1", "Ship it.", "Ship it now."); }, std::string(kSummaryNoteBusy)},
    {"NobodySignedIn",
     [](auto& t) {
       t.plain_meeting({note("n1", "Ship it.")}, "Ship it.");
       t.open("m1");
       // The account is dropped after the meeting was opened, so a meeting still held in memory is
       // not enough to allow the edit. `files()` names the account by `kUser` and needs no active
       // one.
       storage::set_active_account_scope(std::nullopt);
     },
     [](auto& t) { return t.request("n1", "Ship it.", "Ship it now."); }, std::string(kAccountChanged)},
    {"ATransitionUnderWay",
     [](auto& t) {
       t.plain_meeting({note("n1", "Ship it.")}, "Ship it.");
       t.open("m1");
       // The guard is kept in the fixture so that the lock is still held when the update runs; a
       // local guard would release it as soon as this lambda returned.
       t.m_transition = host::recording_transition_lock().try_acquire();
     },
     [](auto& t) { return t.request("n1", "Ship it.", "Ship it now."); }, std::string(host::kTransitionInProgress)},
    {"AnExtraKeyBeforeAnyLock",
     [](auto& t) {
       t.plain_meeting({note("n1", "Ship it.")}, "Ship it.");
       t.open("m1");
       // The lock is taken here as well, yet the expected answer is about the extra field. That
       // fixes the order: the request is read before the lock is tried.
       t.m_transition = host::recording_transition_lock().try_acquire();
     },
     [](auto& t) {
       auto r = t.request("n1", "Ship it.", "Ship it now.");
       r["extra"] = 1;
       return r;
     },
     "invalid args `request` for command `update_summary_note`: unknown field `extra`, expected one of `sessionId`, "
     "`expectedUserId`, `noteId`, `expectedSummary`, `expectedContent`, `content`"},
    {"TheArrayFormWithFiveValues", [](auto&) {},
     [](auto& t) { return Json::array({"m1", t.kUser, "n1", "", ""}); },
     "invalid args `request` for command `update_summary_note`: invalid length 5, expected struct "
     "SummaryNoteUpdateRequest with 6 elements"},
    {"TheArrayFormWithSevenValues", [](auto&) {},
     [](auto& t) { return Json::array({"m1", t.kUser, "n1", "", "", "", ""}); },
     "invalid args `request` for command `update_summary_note`: invalid length 7, expected fewer elements in array"},
    {"AnAccountIdWithAFraction", [](auto&) {},
     [](auto&) { return Json::array({"m1", 7.5, "n1", "", "", ""}); },
     "invalid args `request` for command `update_summary_note`: invalid type: floating point `7.5`, expected i64"},
    {"AnAccountIdBeyondSigned64Bits", [](auto&) {},
     [](auto&) { return Json::array({"m1", 9223372036854775808ull, "n1", "", "", ""}); },
     "invalid args `request` for command `update_summary_note`: invalid value: integer `9223372036854775808`, expected i64"},
    {"AMeetingThatIsNotThere", [](auto& t) { t.plain_meeting({note("n1", "Ship it.")}, "Ship it."); t.open("m1"); },
     [](auto& t) { return Json{{"sessionId", "m9"}, {"expectedUserId", t.kUser}, {"noteId", "n1"},
                               {"expectedSummary", ""}, {"expectedContent", ""}, {"content", ""}}; },
     "IO error: No such file or directory"},
    {"AnIdThatIsAPath", [](auto&) {},
     [](auto& t) { return Json{{"sessionId", "../m1"}, {"expectedUserId", t.kUser}, {"noteId", "n1"},
                               {"expectedSummary", ""}, {"expectedContent", ""}, {"content", ""}}; },
     "Invalid path: Invalid session ID"},
};

class SummaryNoteRefusalTest : public SummaryNoteUpdateTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SummaryNoteRefusalTest, LeavesTheFilesAndTheHeldCopiesAsTheyWere) {
  const RefusalCase& c = GetParam();
  c.prepare(*this);
  // Taken after `prepare`, so the setup's own writes do not count as changes made by the refused
  // edit.
  const auto before = files();
  // The held copies are compared apart from the files, because a refusal could leave the disk
  // alone and still alter what the session manager holds.
  const Json held = held_notes();
  const auto summary = held_summary();
  EXPECT_EQ(outcome(c.request(*this)), c.text);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(held_notes(), held);
  EXPECT_EQ(held_summary(), summary);
}

INSTANTIATE_TEST_SUITE_P(Cases, SummaryNoteRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The summary text the meeting view sends back as the one it showed: the notes' texts joined
// by one empty line.
std::string joined(const std::vector<MeetingNote>& notes) {
  std::string text;
  // The separator depends on the index and not on whether the text is still empty, so an empty
  // first note keeps its place: "" and "B" give "\n\nB". One note gives its own text, and no notes
  // give "".
  for (std::size_t i = 0; i < notes.size(); ++i) text += (i == 0 ? "" : "\n\n") + notes[i].content;
  return text;
}

// The checks every saved edit shares: the answer's notes are the stored ones, no preview, the
// session manager holds what the files hold, and summary.md is the notes joined.
void expect_saved(SummaryNoteUpdateTest& t, const Json& answer) {
  // The notes are read from disk again here, so this ties summary.md to data/notes.json and not
  // merely to what the command answered.
  EXPECT_EQ(t.summary_text(), joined(t.stored_notes()));
  EXPECT_EQ(answer.at("sessionId"), "m1");
  EXPECT_TRUE(answer.at("summaryPreview").is_null());
  EXPECT_EQ(answer.at("notes"), summary::meeting_notes_to_json(t.stored_notes()));
  EXPECT_EQ(t.held_notes(), answer.at("notes"));
  // The held summary is optional, and an absent one is unequal to any text, so this also fails
  // when the session manager holds no summary.
  EXPECT_EQ(t.held_summary(), t.summary_text());
}

bool is_utc_stamp(const std::string& text) {
  // The whole text must match. The fraction may be missing or have 3, 6 or 9 digits, and the
  // offset must be written +00:00: "2026-03-01T10:00:00.123+00:00" passes, while a fraction of
  // ".5" or an ending "Z" does not. The shape is checked, not whether the date exists.
  static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  return std::regex_match(text, stamp);
}

// One accepted edit. `contents` lists all the notes, so it also pins those that the edit must
// leave alone.
struct SavedCase {
  const char* name;
  std::function<void(SummaryNoteUpdateTest&)> prepare;
  std::function<Json(SummaryNoteUpdateTest&)> request;
  std::vector<std::string> contents;  // of the stored notes, in order
  std::string summary;                // summary.md afterwards
};
void PrintTo(const SavedCase& c, std::ostream* out) { *out << c.name; }

// AnEmptySummary sends "" and is saved, while NoSummaryText above sends "" and is refused: the
// difference is whether summary.md exists. With two notes sharing the id n1, the expected content
// "B" picks the second, so "A", "B" becomes "A", "C".
const SavedCase kSaved[] = {
    {"TheSecondNoteOfTwoKeepsItsSpaces",
     [](auto& t) { t.plain_meeting({note("n1", "Ship it."), note("n2", "Call Ana.")}, "Ship it.\n\nCall Ana."); t.open("m1"); },
     [](auto& t) { return t.request("n2", "Call Ana.", "Call Ana on Monday.  "); },
     {"Ship it.", "Call Ana on Monday.  "}, "Ship it.\n\nCall Ana on Monday.  "},
    {"AnEmptySummary", [](auto& t) { t.plain_meeting({note("n1", "")}, ""); t.open("m1"); },
     [](auto& t) { return t.request("n1", "", "Now something.", ""); }, {"Now something."}, "Now something."},
    {"TwoNotesWithOneIdTheOneWithTheShownText",
     [](auto& t) { t.plain_meeting({note("n1", "A"), note("n1", "B")}, "A\n\nB"); t.open("m1"); },
     [](auto& t) { return t.request("n1", "B", "C"); }, {"A", "C"}, "A\n\nC"},
    {"NotesHeldOnlyInMemory",
     [](auto& t) {
       t.plain_meeting({note("n1", "A")}, "A");
       // Opening comes before the notes file is rebound, since this is what puts the notes in
       // memory for the edit to fall back on.
       t.open("m1");
       // The notes file no longer belongs to the summary text: the meeting's notes are the held ones.
       t.write(t.data("m1") / "notes.json", summary::meeting_notes_file_text({note("n1", "A")}, "another text"));
     },
     [](auto& t) { return t.request("n1", "A", "B"); }, {"B"}, "B"},
    {"UnreadableCitations",
     [](auto& t) {
       t.plain_meeting({note("n1", "A")}, "A");
       // Spoiled before the meeting is opened, so both the opening and the edit have to cope with
       // a citations file that cannot be parsed.
       t.write(t.data("m1") / "summary_citations.json", "not json");
       t.open("m1");
     },
     [](auto& t) { return t.request("n1", "A", "B"); }, {"B"}, "B"},
    {"TheArrayForm", [](auto& t) { t.plain_meeting({note("n1", "A")}, "A"); t.open("m1"); },
     [](auto& t) { return Json::array({"m1", t.kUser, "n1", "A", "A", "B"}); }, {"B"}, "B"},
};

class SummaryNoteSavedTest : public SummaryNoteUpdateTest, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(SummaryNoteSavedTest, ChangesOnlyTheChosenNoteAndTheHeldCopiesFollow) {
  const SavedCase& c = GetParam();
  c.prepare(*this);
  // Read before the edit, to tell the changed note from the others. It can be shorter than the
  // list read afterwards, when the stored notes are not bound to the summary text.
  const std::vector<MeetingNote> before = stored_notes();
  auto answer = update(c.request(*this));
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  expect_saved(*this, answer->value);
  EXPECT_EQ(summary_text(), c.summary);
  // The plain meetings have no readable citations, so the answer must still carry the key, with an
  // empty list.
  EXPECT_TRUE(answer->value.at("citations").empty());

  const auto notes = stored_notes();
  // This has to stop the test, because the loop indexes `c.contents` by the position of the stored
  // note.
  ASSERT_EQ(notes.size(), c.contents.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].content, c.contents[i]);
    EXPECT_EQ(notes[i].created_at, "2026-03-01T10:00:00+00:00");
    // A note with no counterpart before the edit counts as changed. For "Ship it." and "Call Ana."
    // with the second one edited, i = 0 is unchanged and i = 1 is changed.
    const bool changed = i >= before.size() || notes[i].content != before[i].content;
    // Checked in both directions: the edited note must gain the flag, and its neighbours must not.
    EXPECT_EQ(notes[i].is_edited, changed);
    if (changed) {
      // The new stamp depends on the clock, so its form alone is checked; an untouched note must
      // keep its exact old stamp.
      EXPECT_TRUE(is_utc_stamp(notes[i].updated_at)) << notes[i].updated_at;
    } else {
      EXPECT_EQ(notes[i].updated_at, "2026-03-01T10:00:00+00:00");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SummaryNoteSavedTest, ::testing::ValuesIn(kSaved),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryNoteUpdateTest, AMeetingWithASummaryDocumentGetsTheDocumentRepublished) {
  document_meeting();
  // The meeting view's note and summary are the opened meeting's notes, the summary their
  // texts joined, as the program made them.
  const Json loaded = call("load_session", {{"sessionId", "m1"}});
  const auto notes = notes_of(loaded.at("data").at("notes"));
  // Stops here on any other count, because `notes[0]` is used below.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes, stored_notes());
  EXPECT_EQ(summary_text(), joined(notes));
  const std::string document_before = read(data("m1") / "summary_document.json");
  // The expected summary is built from the notes the opening returned, as the meeting view would
  // do it, and not read from summary.md as the helper does by default.
  auto answer = update(request(notes[0].id, notes[0].content, "We ship the budget on Monday.", joined(notes)));
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  expect_saved(*this, answer->value);
  EXPECT_EQ(summary_text(), "We ship the budget on Monday.");
  EXPECT_EQ(stored_notes()[0].content, "We ship the budget on Monday.");
  // Exactly one more than before: the edit publishes the document anew, and does so once.
  EXPECT_EQ(Json::parse(read(data("m1") / "summary_document.json")).at("revision"),
            Json::parse(document_before).at("revision").get<std::uint64_t>() + 1);
  EXPECT_EQ(answer->value.at("transcript").size(), 4u);
}

// Publishes as usual, then spoils data/notes.json once the last file of the publication is in
// place, keeping what the publication wrote there.
class SpoiledNotesSeam : public storage::FileSystemSeam {
 public:
  explicit SpoiledNotesSeam(fs::path notes) : m_notes(std::move(notes)) {}
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // The real rename runs first, and an empty error code means it succeeded, so nothing is
    // spoiled after a failed one.
    auto renamed = storage::FileSystemSeam::rename(from, to);
    // The trigger relies on this file being renamed after data/notes.json. If the order of
    // publication changed, a later rename would put good notes over the spoiled ones and the read
    // back would succeed.
    if (!renamed && to.filename() == "summary_transcript_evidence.json" && fs::exists(m_notes)) {
      std::ifstream in(m_notes, std::ios::binary);
      // The good bytes must be copied before the next statement truncates the file; the test has
      // no other record of what was published.
      published.assign(std::istreambuf_iterator<char>(in), {});
      // A lone "{" is not complete JSON, so reading it back fails. The temporary stream closes at
      // the end of the statement, so the text is on disk before the rename returns.
      std::ofstream(m_notes, std::ios::binary | std::ios::trunc) << "{";
    }
    // The publication gets the real result, so from its side every step went well and the failure
    // first appears on reading back.
    return renamed;
  }
  // Stays empty until the awaited rename happens, which lets the test notice that the seam never
  // acted.
  std::string published;

 private:
  fs::path m_notes;
};

TEST_F(SummaryNoteUpdateTest, AReadBackFailureAfterTheWriteIsAnsweredAndTheHeldCopiesAreWhatWasWritten) {
  plain_meeting({note("n1", "A"), note("n2", "Ask Akme about pricing")}, "A\n\nAsk Akme about pricing");
  // The seam waits for the transcript evidence file, so the meeting is given a transcript to have
  // evidence about.
  write_realtime_transcript("m1", {line("l1", "Akme ships.", "Al")});
  open("m1");
  SpoiledNotesSeam seam(data("m1") / "notes.json");
  std::string text;
  {
    // Limited to this block so that just the edit runs through the seam, and the checks below use
    // the usual file system again.
    storage::ScopedFileSystemSeam scoped(seam);
    text = outcome(request("n2", "Ask Akme about pricing", "Ask Acme about pricing"));
  }
  // Guards the checks that follow: if the seam never fired, there would be no spoiled file and no
  // copy to compare with.
  ASSERT_FALSE(seam.published.empty()) << "the publication wrote no transcript evidence";
  // Tests for a prefix, since the rest of the message is the parser's own wording.
  EXPECT_EQ(text.rfind("JSON error: ", 0), 0u) << text;
  EXPECT_EQ(summary_text(), "A\n\nAsk Acme about pricing");
  EXPECT_EQ(held_summary(), summary_text());
  // Compared with the seam's copy because the file on disk is now "{". Both sides are read into
  // notes first, so the order of the JSON keys does not matter.
  EXPECT_EQ(notes_of(held_notes()), notes_of(Json::parse(seam.published).at("notes")));
  EXPECT_EQ(held_notes()[1].at("content"), "Ask Acme about pricing");
  // A failed edit teaches the vocabulary nothing.
  EXPECT_FALSE(fs::exists(data("m1") / "vocabulary_edits.json"));
}

TEST_F(SummaryNoteUpdateTest, OnlyASavedEditTeachesTheMeetingItsSpelling) {
  plain_meeting({note("n1", "Ask Akme about pricing")}, "Ask Akme about pricing");
  write_realtime_transcript("m1", {line("l1", "Akme ships.", "Al")});
  open("m1");
  // The expected content is out of date, but the new text is the same as in the saved edit below,
  // so the difference in outcome comes from the save alone.
  EXPECT_EQ(outcome(request("n1", "Ask Akme later", "Ask Acme about pricing")), kConflict);
  EXPECT_FALSE(fs::exists(data("m1") / "vocabulary_edits.json"));
  EXPECT_EQ(outcome(request("n1", "Ask Akme about pricing", "Ask Acme about pricing")), "saved");
  auto edits = meeting_vocabulary::load_vocabulary_edits(root(), "m1");
  ASSERT_TRUE(edits) << edits.error().message();
  // Equality of the whole list asks for exactly one draft. The two texts differ in one word, Akme
  // against Acme, and the words they share must add nothing.
  EXPECT_EQ(edits->drafts, (std::vector<meeting_vocabulary::VocabularyDraft>{
                               {"Acme", "Acme", "Akme", vocabulary::SessionTermKind::Term, false}}));
}

}  // namespace quorvil::speaker_commands::summary_note_update_test
