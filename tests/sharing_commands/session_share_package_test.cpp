// Packing a stored meeting for sharing, over fixture meetings: what travels (corrected lines,
// hashed speaker ids, notes or the summary as a note, to-dos with the chat's state, moved
// passages, the meeting date) and each refusal with its text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "sharing/package_validation.h"
#include "sharing_commands/passage_reanchor.h"
#include "sharing_commands/session_share_package.h"
#include "sharing_commands/shareable_meeting.h"
#include "support/store_fixture.h"
#include "vocabulary/correction_text.h"

namespace quorvil::sharing_commands {
namespace {

// Stores a ShareableMeeting and packs it from what was written, so the assertions cover the
// reading of the store as well as the packing. Most tests adjust the meeting and call build(),
// which seeds before it packs; a test that must alter the store in between seeds by hand and calls
// build_shared_session_package() itself. The rules for moving a passage and for a valid meeting id
// are also tested directly, without a stored meeting. The two identities share an attempt and
// differ only in the provider's speaker id.
const storage::SpeakerIdentity kAda{"attempt-1", "speaker_0"};
const storage::SpeakerIdentity kBen{"attempt-1", "speaker_1"};

// The first 32 hex digits of the SHA-256, which is the length of a hashed part in a shared line
// id.
std::string hash32(std::string_view text) { return core::sha256_hex(text).substr(0, 32); }

class SessionSharePackageTest : public sessions::StoreTest {
 protected:
  SessionSharePackageTest() { storage::set_active_account_scope(1); }

  // The correction makes the word one character longer, so offsets behind it move. L1 holds the
  // word once, L2 twice, and L3 has neither the word nor a speaker.
  static ShareableMeeting corrected_meeting() {
    ShareableMeeting m;
    m.lines = {spoken("L1", "I met Jon", kAda, "Ada"), spoken("L2", "Jon and Jon agreed", kBen, "Ben"),
               spoken("L3", "No speaker here")};
    m.names = {named(kAda, "Ada"), named(kBen, "Ben")};
    m.summary = "## Budget\n- Ada met Jon.\n";
    m.citations = {{"Ada met Jon.", {"L1", "L9"}, {"Jon"}, false,
                    std::vector<summary::CitationPassage>{{"L1", 6, 9, "Jon"}, {"L2", 0, 3, "Jon"}}},
                   {"Without passages", {"L3"}, {}, false, std::nullopt}};
    m.corrections = {{"Jon", "John", "spelling", std::nullopt, std::nullopt}};
    return m;
  }

  core::Result<sharing::SharedSessionPackage> build(const ShareableMeeting& m) {
    seed_shareable_meeting(root(), m);
    return build_shared_session_package(root(), m.id);
  }
};

TEST_F(SessionSharePackageTest, CorrectionsMoveLinesAndPassagesAndIdsAreHashed) {
  auto package = build(corrected_meeting());
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_EQ(package->transcript.size(), 3u);
  EXPECT_EQ(package->transcript[0].text, "I met John");
  EXPECT_EQ(package->transcript[0].speaker, "Ada");
  EXPECT_EQ(package->transcript[1].text, "John and John agreed");
  EXPECT_EQ(package->transcript[1].speaker, "Ben");
  EXPECT_EQ(package->transcript[2].speaker, std::nullopt);
  EXPECT_FALSE(package->summary_speaker_names_stale);
  // The hashed text is compact JSON with the keys in this order; a space or another order would
  // give different ids.
  const std::string ada = hash32(R"({"attemptId":"attempt-1","providerSpeakerId":"speaker_0"})");
  EXPECT_EQ(package->transcript[0].id, "spk1~" + ada + "~" + hash32("L1"));
  // Without a speaker there is nothing to group by, so the line keeps its stored id.
  EXPECT_EQ(package->transcript[2].id, "L3");
  // The first 38 characters are "spk1~" (5), the speaker's hash (32) and "~" (1); two speakers of
  // the same attempt must differ there.
  EXPECT_NE(package->transcript[1].id.substr(0, 38), package->transcript[0].id.substr(0, 38));

  ASSERT_EQ(package->summary_citations.size(), 2u);
  const auto& cited = package->summary_citations[0];
  // L9 is dropped because no such line travels, and L1 is rewritten to its new id, so that the
  // citation still points into the package.
  EXPECT_EQ(cited.line_ids, std::vector<std::string>{package->transcript[0].id});
  // The passage on L2 quotes a word that occurs twice once corrected: it cannot be placed.
  ASSERT_TRUE(cited.passages);
  ASSERT_EQ(cited.passages->size(), 1u);
  // "John" ends one place later than "Jon", so 6 to 9 becomes 6 to 10.
  EXPECT_EQ((*cited.passages)[0], (summary::CitationPassage{package->transcript[0].id, 6, 10, "John"}));
  // A citation stored without passages stays without them rather than gaining an empty list.
  EXPECT_FALSE(package->summary_citations[1].passages);
  ASSERT_EQ(package->correction_notes.size(), 1u);
  EXPECT_EQ(package->correction_notes[0], (sharing::SharedCorrection{"Jon", "John", "spelling"}));
  EXPECT_EQ(package->title, "Budget review");
  EXPECT_EQ(package->meeting_date, "2026-03-04T10:00:00+00:00");

  // Packing the same stored meeting twice gives identical bytes, so nothing random and no time of
  // packing may enter the package.
  auto again = build_shared_session_package(root(), corrected_meeting().id);
  ASSERT_TRUE(again);
  EXPECT_EQ(*sharing::serialize_shared_session_package(*package), *sharing::serialize_shared_session_package(*again));
}

// A receiver can tell that two lines have one speaker from the common first part, while the hash
// of the line id keeps the whole ids distinct. The length is 5 + 32 + 1 + 32 = 70.
TEST_F(SessionSharePackageTest, SameSpeakerSharesTheFirstPartOfItsIds) {
  ShareableMeeting m;
  m.lines = {spoken("a", "One", kAda), spoken("b", "Two", kAda)};
  auto package = build(m);
  ASSERT_TRUE(package) << package.error().message;
  const auto& first = package->transcript[0].id;
  const auto& second = package->transcript[1].id;
  EXPECT_EQ(first.substr(0, 38), second.substr(0, 38));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), 5u + 32 + 1 + 32);
}

TEST_F(SessionSharePackageTest, PassagesKeepOrMoveOrDrop) {
  const std::vector<vocabulary::CorrectionNote> notes{{"Jon", "John", "spelling", std::nullopt, std::nullopt}};
  const LineTexts before{{"L1", "I met Jon"}, {"L2", "Jon met Jon"}, {"L3", "plain 😀 text"}};
  LineTexts after;
  for (const auto& [id, text] : before) after.emplace(id, vocabulary::apply_correction_notes_to_text(text, notes));
  struct Case {
    const char* what;
    summary::CitationPassage passage;
    std::optional<summary::CitationPassage> expected;
  };
  // On a changed line the quote must match its old range and, once corrected, occur exactly once
  // in the new text. An unchanged line skips these checks, so even a wrong quote passes through.
  // The emoji covers 6 to 8, two places for one character, so offsets count UTF-16 units and
  // neither bytes nor code points.
  const Case cases[] = {
      {"moved onto the longer word", {"L1", 6, 9, "Jon"}, summary::CitationPassage{"L1", 6, 10, "John"}},
      {"the whole line", {"L1", 0, 9, "I met Jon"}, summary::CitationPassage{"L1", 0, 10, "I met John"}},
      {"quote not what the range holds", {"L1", 0, 3, "Jon"}, std::nullopt},
      {"corrected quote twice in the line", {"L2", 0, 3, "Jon"}, std::nullopt},
      {"unchanged line kept as it is", {"L3", 6, 8, "😀"}, summary::CitationPassage{"L3", 6, 8, "😀"}},
      {"unchanged line kept even with a wrong quote", {"L3", 0, 1, "x"}, summary::CitationPassage{"L3", 0, 1, "x"}},
      {"unknown line", {"L9", 0, 1, "I"}, std::nullopt},
      {"range past the end", {"L1", 6, 40, "Jon"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reanchor_passage(c.passage, before, after, notes), c.expected) << c.what;
  }
}

TEST_F(SessionSharePackageTest, NotesOrTheSummaryAsANote) {
  struct Case {
    const char* what;
    // The inner optional tells an empty list from no list: the first sends no notes, the second
    // lets the summary stand in as a note.
    std::optional<std::optional<std::vector<summary::MeetingNote>>> notes;
    std::vector<sharing::SharedNote> expected;
  };
  // The second field, "x", has no counterpart in the expected shared note.
  const summary::MeetingNote note{"n1", "x", "Edited notes", true, "2026-03-04T10:10:00Z", "2026-03-04T10:20:00Z"};
  const std::string id = ShareableMeeting{}.id;
  const Case cases[] = {
      {"a notes list", std::optional<std::vector<summary::MeetingNote>>{{note}},
       {{"n1", "Edited notes", true, "2026-03-04T10:10:00Z", "2026-03-04T10:20:00Z"}}},
      {"an empty notes list", std::optional<std::vector<summary::MeetingNote>>{std::vector<summary::MeetingNote>{}}, {}},
      {"no notes list", std::optional<std::vector<summary::MeetingNote>>{std::nullopt},
       {{"note-" + id, "## Budget\n- Agreed.\n", false, "2026-03-04T10:00:00+00:00", "2026-03-04T11:00:00+00:00"}}},
  };
  for (const auto& c : cases) {
    ShareableMeeting m;
    m.lines = {spoken("L1", "Agreed")};
    m.summary = "## Budget\n- Agreed.\n";
    m.notes = c.notes;
    auto package = build(m);
    ASSERT_TRUE(package) << c.what << ": " << package.error().message;
    EXPECT_EQ(package->notes, c.expected) << c.what;
  }
}

TEST_F(SessionSharePackageTest, TodosTakeTheChatsStateAndKeepOnlyPlaceableUtterances) {
  ShareableMeeting m = corrected_meeting();
  // Three of the six survive. "L1" takes the shared id, 6:9 moves to 6:10, and +0:2 comes out as
  // 0:2. L3 has only 15 characters, so a range up to 99 cannot be placed; L9 and "nonsense" name
  // no line.
  auto filed = todo_item("t1", {"L1", "L1#passage:6:9", "L3#passage:0:99", "L1#passage:+0:2", "L9", "nonsense"});
  // The receiver does not have this file, so the to-do is flagged as lacking one. NeedsFile sets
  // the same flag without a path, while NewFile does not.
  filed.target_files = std::vector<std::string>{"/home/ada/budget.xlsx"};
  auto fresh = todo_item("t2");
  fresh.attribution = todos::TodoAttribution::NewFile;
  auto done = todo_item("t3");
  done.attribution = todos::TodoAttribution::NeedsFile;
  m.todos = {filed, fresh, done};
  auto finished = done;
  finished.status = todos::TodoStatus::Completed;
  finished.completed_at = "2026-03-04T12:00:00Z";
  // The artifact lists only t3, as completed, while the stored list still has it unfinished. The
  // artifact's state wins for t3; the other two keep what the list says.
  m.todo_artifact_payload = core::Json{{"todos", core::Json::array({core::to_json_value(finished)})}, {"nextTodoId", 4}};
  auto package = build(m);
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_EQ(package->todos.size(), 3u);
  const std::string l1 = package->transcript[0].id;
  EXPECT_EQ(package->todos[0].utterances,
            (std::vector<std::string>{l1, l1 + "#passage:6:10", l1 + "#passage:0:2"}));
  EXPECT_TRUE(package->todos[0].omitted_file_dependency);
  EXPECT_FALSE(package->todos[1].omitted_file_dependency);
  EXPECT_TRUE(package->todos[2].omitted_file_dependency);
  EXPECT_EQ(package->todos[2].status, todos::TodoStatus::Completed);
  EXPECT_EQ(package->todos[2].completed_at, "2026-03-04T12:00:00Z");
  EXPECT_EQ(package->todos[0].status, todos::TodoStatus::Pending);
}

TEST_F(SessionSharePackageTest, ATranscriptChangedAfterTheSummaryMarksItStale) {
  ShareableMeeting m = corrected_meeting();
  seed_shareable_meeting(root(), m);
  auto lines = m.lines;
  lines[2].text = "Somebody spoke here";
  // Saved after seeding, so the summary now belongs to an older transcript. Calling build() here
  // would seed the meeting again and undo the change.
  ASSERT_TRUE(storage::save_final_transcript(root(), m.id, lines));
  auto package = build_shared_session_package(root(), m.id);
  ASSERT_TRUE(package) << package.error().message;
  // Only the words of a line without a speaker changed, and the flag is still set: it covers the
  // transcript's text and not just names.
  EXPECT_TRUE(package->summary_speaker_names_stale);
}

TEST_F(SessionSharePackageTest, MeetingDateOfAnImport) {
  ShareableMeeting m;
  m.lines = {spoken("L1", "Agreed")};
  m.imported_meeting_date = "March 4, 2026";
  auto package = build(m);
  ASSERT_TRUE(package) << package.error().message;
  // The date text of an import travels on as it is and is not turned into a timestamp.
  EXPECT_EQ(package->meeting_date, "March 4, 2026");
}

TEST_F(SessionSharePackageTest, Refusals) {
  struct Case {
    const char* what;
    std::function<void(ShareableMeeting&)> change;
    std::string expected;
  };
  // Puts the same to-do in the meeting's list and in the artifact, with a state for either. With
  // Pending in the list and Executing in the artifact, the artifact alone is enough to refuse.
  auto executing = [](ShareableMeeting& m, todos::TodoStatus in_list, todos::TodoStatus in_artifact) {
    auto item = todo_item("t1");
    item.status = in_list;
    m.todos = {item};
    item.status = in_artifact;
    m.todo_artifact_payload = core::Json{{"todos", core::Json::array({core::to_json_value(item)})}};
  };
  const Case cases[] = {
      {"recording", [](ShareableMeeting& m) { m.state = storage::SessionState::Recording; },
       std::string(kFinishSessionFirst)},
      {"executing", [](ShareableMeeting& m) { m.state = storage::SessionState::Executing; },
       std::string(kFinishSessionFirst)},
      {"a to-do running in the artifact",
       [&](ShareableMeeting& m) { executing(m, todos::TodoStatus::Pending, todos::TodoStatus::Executing); },
       std::string(kFinishRunningTasks)},
      {"a to-do running in the list",
       [&](ShareableMeeting& m) { executing(m, todos::TodoStatus::Executing, todos::TodoStatus::Executing); },
       std::string(kFinishRunningTasks)},
      {"an artifact payload without to-dos",
       [](ShareableMeeting& m) { m.todo_artifact_payload = core::Json{{"items", 1}}; },
       std::string(kInvalidTodoArtifact)},
  };
  int n = 0;
  for (const auto& c : cases) {
    ShareableMeeting m;
    // A new id for every case keeps the artifact of one case from being read as the next one's.
    // The space in it is allowed by the id rule.
    m.id = "meeting " + std::to_string(++n);
    // With one line the meeting could be shared as it stands, so a refusal comes from the change
    // made next.
    m.lines = {spoken("L1", "Agreed")};
    c.change(m);
    auto package = build(m);
    ASSERT_FALSE(package) << c.what;
    EXPECT_EQ(package.error().message, c.expected) << c.what;
  }
}

TEST_F(SessionSharePackageTest, AnUnreadableArtifactOfTheMeetingIsRefused) {
  ShareableMeeting m;
  m.lines = {spoken("L1", "Agreed")};
  // The empty list is enough for seeding to create an artifact folder, which the next step needs.
  m.todo_artifact_payload = core::Json{{"todos", core::Json::array()}};
  seed_shareable_meeting(root(), m);
  // Takes the first folder found, which is the right one only while this meeting's artifact is the
  // sole one in the account; the other meeting is therefore seeded later.
  const auto folder = *std::filesystem::directory_iterator(storage::account_artifacts_dir());
  // A lone brace is not valid JSON. The package is refused instead of being built from what
  // seeding had stored.
  storage::write_file_atomic(folder.path() / "v2.json", "{");
  auto package = build_shared_session_package(root(), m.id);
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error().message, kRepairArtifact);
  // Another meeting's unreadable artifact is no concern of this one.
  ShareableMeeting other;
  // The broken file is still in the same account's artifacts while this meeting is packed.
  other.id = "other";
  other.lines = {spoken("L1", "Agreed")};
  auto shared = build(other);
  EXPECT_TRUE(shared) << shared.error().message;
}

TEST_F(SessionSharePackageTest, MeetingIdRule) {
  // A single dot passes, as in "Budget.review", but two in a row do not. Letters outside ASCII are
  // fine as long as the bytes are valid UTF-8, which a lone 0xFF is not. The longest id accepted
  // here has 240 letters, and 241 is refused.
  const std::pair<std::string, bool> cases[] = {
      {"2026-03-04_10-00-00 Budget.review", true}, {"Überblick_会议", true}, {std::string(240, 'a'), true},
      {std::string(241, 'a'), false}, {"", false}, {"a/b", false}, {"a:b", false}, {"a..b", false},
      {"a\\b", false}, {"a\nb", false}, {"\xff", false},
  };
  for (const auto& [id, ok] : cases) EXPECT_EQ(is_shareable_session_id(id), ok) << id;
  auto refused = build_shared_session_package(root(), "../x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kInvalidSession);
  // This id satisfies the rule, so the refusal comes from looking for the meeting and not from the
  // id check; either of the two openings is accepted.
  auto missing = build_shared_session_package(root(), "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("IO error: ") || missing.error().message.starts_with("Session not found"))
      << missing.error().message;
}

}  // namespace
}  // namespace quorvil::sharing_commands
