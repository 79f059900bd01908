// Reading and renaming a meeting's speakers through the command bridge, on meetings stored as
// the product stores them: what each request answers and which of the meeting's files it
// rewrote (bytes and inode), the indented speaker names file, the summary following the new
// name, and the active meeting's copies in memory.
#include "speaker_commands/speaker_name_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <map>
#include <set>

#include "sessions/run_state.h"
#include "speakers/speaker_name_edits.h"
#include "storage/speaker_names.h"
#include "support/run_task.h"
#include "support/session_command_fixture.h"
#include "support/speaker_names_meeting.h"

namespace quorvil::speaker_commands {
namespace speaker_name_commands_test {

using core::Json;
using testing::kFirstSpeaker;
using testing::kSecondSpeaker;
using testing::run;
namespace fs = std::filesystem;

// The files marks() watches. The last two, the stored transcript and the summary evidence, are in
// neither expected set below, so any request that rewrote them would fail its row.
const std::vector<std::string> kMeetingFiles = {
    "summary.md",           "data/notes.json",         "data/summary_citations.json",
    "data/summary_speaker_revision.json", "data/summary_document.json", "data/speaker_names.json",
    "transcript.md",        "data/transcript.json",    "data/summary_transcript_evidence.json"};
// What one accepted change rewrites when the meeting has a summary document: the names, the
// readable transcript and everything that belongs to the summary.
const std::set<std::string> kSevenFiles = {"summary.md",
                                           "data/notes.json",
                                           "data/summary_citations.json",
                                           "data/summary_speaker_revision.json",
                                           "data/summary_document.json",
                                           "data/speaker_names.json",
                                           "transcript.md"};
// Without a summary document only the names and the readable transcript change.
const std::set<std::string> kTwoFiles = {"data/speaker_names.json", "transcript.md"};
const std::set<std::string> kNoFiles = {};

// One text answers three situations in the table: an outdated revision, the same identity twice in
// a request, and an identity that is on no transcript line.
constexpr std::string_view kIdentitiesChanged =
    "Invalid path: Speaker identities changed. Reopen the naming control and try again.";
// Shared by a name that is blank after trimming, one that is too long and one with a line break.
constexpr std::string_view kBadName =
    "Invalid path: Enter a speaker name between 1 and 120 characters without line breaks.";

Json identity_json(const storage::SpeakerIdentity& identity) {
  return {{"attemptId", identity.attempt_id}, {"providerSpeakerId", identity.provider_speaker_id}};
}
// The name is taken as Json and not as a string so that a test can pass null, which takes a name
// away and lets the provider's id show again.
Json edit(const storage::SpeakerIdentity& identity, Json name) {
  return {{"identity", identity_json(identity)}, {"name", std::move(name)}};
}

// The inode is compared along with the bytes because a file replaced by one with the same content
// gets a new inode. Bytes alone would report such a file as untouched.
struct FileMark {
  std::string bytes;
  ino_t inode = 0;
  bool operator==(const FileMark&) const = default;
};

class SpeakerNameCommandsTest : public sessions::SessionCommandTest {
 protected:
  // A missing file is kept as an empty mark instead of being left out, so a file that a request
  // creates or deletes counts as changed.
  std::map<std::string, std::optional<FileMark>> marks(const std::string& id) const {
    std::map<std::string, std::optional<FileMark>> out;
    for (const auto& name : kMeetingFiles) {
      // The word struct is required here, because stat also names the function called below.
      struct stat status {};
      const fs::path path = folder(id) / name;
      if (::stat(path.c_str(), &status) != 0) {
        out[name] = std::nullopt;
        continue;
      }
      out[name] = FileMark{read(path), status.st_ino};
    }
    return out;
  }
  // Relies on both maps having the same keys, which marks() ensures by entering each of the
  // watched files; at() would throw on a missing one.
  static std::set<std::string> changed(const std::map<std::string, std::optional<FileMark>>& before,
                                       const std::map<std::string, std::optional<FileMark>>& after) {
    std::set<std::string> out;
    for (const auto& [name, mark] : before) {
      if (after.at(name) != mark) out.insert(name);
    }
    return out;
  }
  // The revision is unsigned 64-bit so that the largest value can be sent. Tests that need an
  // invalid revision overwrite the member afterwards.
  Json assign(const std::string& id, Json edits, std::uint64_t revision, std::int64_t user = kUser) {
    return {{"sessionId", id}, {"expectedUserId", user}, {"expectedRevision", revision}, {"edits", std::move(edits)}};
  }
  // Stores the name directly, without the command bridge. This moves the meeting from revision 0
  // to 1, so a request sent afterwards must expect revision 1.
  void name_first_ann(const std::string& id) {
    auto stored = speakers::store_speaker_name_edits(root(), id, 0, {{kFirstSpeaker, "Ann"}});
    ASSERT_TRUE(stored) << stored.error().message();
  }
  // Writes only the names file, at any revision the test wants. The summary and the transcript are
  // not brought into line with it, which lets a row start from states that would take many
  // requests to reach.
  void write_names(const std::string& id, std::uint64_t revision, std::vector<storage::SpeakerAssignment> assignments) {
    write(data(id) / "speaker_names.json",
          storage::serialize_speaker_names_pretty(storage::SpeakerNames{1, revision, std::move(assignments)}));
  }
};

// What has already happened to the meeting before the request is sent.
enum class Before { Nothing, FirstNamedAnn, GhostStored, FirstAutomatic, RevisionAtMax, OtherMeetingRecording };

// An empty refusal means that the request must succeed. The answered revision and the shown
// speaker are read only then, so the rows that expect a refusal leave them out.
struct Row {
  std::string name;
  Before before = Before::Nothing;
  bool summary = true;
  Json edits;
  std::uint64_t revision = 0;
  std::int64_t user = sessions::MeetingStoreTest::kUser;
  std::string refusal;  // empty: answered
  std::set<std::string> changed;
  std::uint64_t answered_revision = 0;
  std::string first_speaker_shown;  // on the answered view's first line
};

TEST_F(SpeakerNameCommandsTest, EachRequestAnswersItsTextAndRewritesOnlyWhatItChanged) {
  // One more than the 120 characters a name may have.
  const std::string long_name(121, 'a');
  // The rows with a bad name put a valid edit for the second speaker first and still expect no
  // changed file: a request is applied as a whole or not at all, so "Bo" must not be stored when
  // the edit after it is refused.
  const std::vector<Row> rows = {
      {"empty edits at the current revision", Before::Nothing, true, Json::array(), 0, kUser, "", kNoFiles, 0,
       "speaker_0"},
      {"empty edits at another revision", Before::Nothing, true, Json::array(), 3, kUser,
       std::string(kIdentitiesChanged), kNoFiles},
      {"one identity twice", Before::Nothing, true,
       Json::array({edit(kFirstSpeaker, "Ann"), edit(kFirstSpeaker, "Ann")}), 0, kUser, std::string(kIdentitiesChanged),
       kNoFiles},
      {"an identity on no line though stored", Before::GhostStored, true,
       Json::array({edit({"attempt-1", "speaker_9"}, "Zed")}), 0, kUser, std::string(kIdentitiesChanged), kNoFiles},
      {"every edit repeats its decision", Before::FirstNamedAnn, true, Json::array({edit(kFirstSpeaker, "Ann")}), 1,
       kUser, "", kNoFiles, 1, "Ann"},
      {"a name trimmed, with a summary document", Before::Nothing, true, Json::array({edit(kFirstSpeaker, "  Ann  ")}), 0,
       kUser, "", kSevenFiles, 1, "Ann"},
      {"without a summary document", Before::Nothing, false, Json::array({edit(kFirstSpeaker, "Ann")}), 0, kUser, "",
       kTwoFiles, 1, "Ann"},
      {"spaces only", Before::Nothing, true, Json::array({edit(kSecondSpeaker, "Bo"), edit(kFirstSpeaker, "   ")}), 0,
       kUser, std::string(kBadName), kNoFiles},
      {"121 characters", Before::Nothing, true, Json::array({edit(kSecondSpeaker, "Bo"), edit(kFirstSpeaker, long_name)}),
       0, kUser, std::string(kBadName), kNoFiles},
      {"a line break", Before::Nothing, true, Json::array({edit(kSecondSpeaker, "Bo"), edit(kFirstSpeaker, "Ann\nLee")}),
       0, kUser, std::string(kBadName), kNoFiles},
      {"null over an automatic name", Before::FirstAutomatic, true, Json::array({edit(kFirstSpeaker, nullptr)}), 4, kUser,
       "", kSevenFiles, 5, "speaker_0"},
      {"the revision at its largest value", Before::RevisionAtMax, true, Json::array({edit(kFirstSpeaker, "Ann")}),
       std::numeric_limits<std::uint64_t>::max(), kUser, "Invalid path: Speaker revision exhausted", kNoFiles},
      {"expected user -1", Before::Nothing, true, Json::array({edit(kFirstSpeaker, "Ann")}), 0, -1,
       "Account changed. Reopen the meeting.", kNoFiles},
      {"another account", Before::Nothing, true, Json::array({edit(kFirstSpeaker, "Ann")}), 0, kUser + 1,
       "Account changed. Reopen the meeting.", kNoFiles},
      {"another meeting recording", Before::OtherMeetingRecording, true, Json::array({edit(kFirstSpeaker, "Ann")}), 0,
       kUser, "Finish recording or processing before naming speakers.", kNoFiles},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // A meeting of its own for each row, so revisions and names from earlier rows play no part.
    const std::string id = "r" + std::to_string(i);
    ASSERT_TRUE(testing::seed_speaker_meeting(root(), id, {.summary = row.summary}));
    if (row.before == Before::FirstNamedAnn) name_first_ann(id);
    if (row.before == Before::GhostStored) {
      // The names file knows speaker_9 although nobody in the transcript has that id. An edit for
      // it must still be refused, so the transcript decides which identities exist.
      write_names(id, 0, {{{"attempt-1", "speaker_9"}, storage::DecisionKind::Manual, "Zed", std::nullopt}});
    }
    if (row.before == Before::FirstAutomatic) {
      // Starts at revision 4 with "Ann" as an automatic name. Null then counts as a change: the
      // revision becomes 5 and the first line shows speaker_0 again.
      write_names(id, 4, {{kFirstSpeaker, storage::DecisionKind::Automatic, "Ann", storage::AutomaticProvenance{}}});
    }
    // One more than this value would wrap to 0 and make old revisions look current, so the edit is
    // refused instead.
    if (row.before == Before::RevisionAtMax) write_names(id, std::numeric_limits<std::uint64_t>::max(), {});
    // The recording belongs to a different meeting than the one being edited, and naming is
    // refused all the same. The recording is not ended here, so this row has to stay the last:
    // later rows would be refused for the same reason.
    if (row.before == Before::OtherMeetingRecording) {
      ASSERT_TRUE(run(m_manager->create_session_record("Standup")));
      ASSERT_TRUE(run(m_manager->change_run_state(sessions::RunStateChange::Resume)));
    }

    // Taken after the preparation, so the files written above do not count as changes made by the
    // request.
    const auto before = marks(id);
    auto answer = m_harness.call("assign_speaker_names", assign(id, row.edits, row.revision, row.user));
    ASSERT_TRUE(answer) << answer.error().message;
    if (row.refusal.empty()) {
      ASSERT_TRUE(answer->ok) << answer->error_text();
      EXPECT_EQ(answer->value["revision"], row.answered_revision);
      EXPECT_EQ(answer->value["transcript"][0]["speaker"], row.first_speaker_shown);
      EXPECT_EQ(answer->value["sessionId"], id);
    } else {
      ASSERT_FALSE(answer->ok);
      EXPECT_EQ(answer->error_text(), row.refusal);
    }
    // Checked for refusals too. The sets must match exactly, so both a file rewritten without need
    // and one left out of date fail the row.
    EXPECT_EQ(changed(before, marks(id)), row.changed);
  }
}

TEST_F(SpeakerNameCommandsTest, TheMeetingIdAndTheArgumentsAreCheckedBeforeAnythingIsRead) {
  ASSERT_TRUE(testing::seed_speaker_meeting(root(), "m1"));
  // A valid edit, so the refusals below can only come from the id, the user or the member that was
  // spoiled.
  const Json one = Json::array({edit(kFirstSpeaker, "Ann")});
  EXPECT_EQ(rejection("assign_speaker_names", assign("../m1", one, 0)), "Invalid path: Invalid session ID");
  EXPECT_EQ(rejection("get_speaker_names", {{"sessionId", "../m1"}, {"expectedUserId", kUser}}),
            "Invalid path: Invalid session ID");
  EXPECT_EQ(rejection("get_speaker_names", {{"sessionId", "m1"}, {"expectedUserId", -1}}),
            "Account changed. Reopen the meeting.");
  // An id of valid form passes the id check, and the request fails only when the meeting's files
  // are looked for.
  EXPECT_EQ(rejection("assign_speaker_names", assign("missing", one, 0)), "IO error: No such file or directory");

  struct Case {
    const char* name;
    Json args;
    const char* key;
  };
  // Each case takes a valid request and spoils one member, and the refusal must name the command
  // and that member. For an edit without an identity the member named is the list, "edits"; the
  // missing field itself is checked separately below.
  Json negative = assign("m1", one, 0);
  negative["expectedRevision"] = -1;
  Json fraction = assign("m1", one, 0);
  fraction["expectedRevision"] = 1.5;
  Json not_a_list = assign("m1", one, 0);
  not_a_list["edits"] = edit(kFirstSpeaker, "Ann");
  Json without_identity = assign("m1", Json::array({Json{{"name", "Ann"}}}), 0);
  const std::vector<Case> cases = {{"negative revision", negative, "expectedRevision"},
                                   {"fractional revision", fraction, "expectedRevision"},
                                   {"edits not a list", not_a_list, "edits"},
                                   {"an edit without identity", without_identity, "edits"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = rejection("assign_speaker_names", c.args);
    EXPECT_NE(text.find("assign_speaker_names"), std::string::npos) << text;
    EXPECT_NE(text.find(c.key), std::string::npos) << text;
  }
  EXPECT_NE(rejection("assign_speaker_names", without_identity).find("missing field `identity`"), std::string::npos);
  // An absent file reads as an empty text: none of the refused requests has created the names
  // file.
  EXPECT_EQ(read(data("m1") / "speaker_names.json"), "");
}

TEST_F(SpeakerNameCommandsTest, OneManualNameIsStoredIndentedAndTheSummaryShowsIt) {
  ASSERT_TRUE(testing::seed_speaker_meeting(root(), "m1"));
  auto answer = call("assign_speaker_names", assign("m1", Json::array({edit(kFirstSpeaker, "Ann")}), 0));
  EXPECT_EQ(answer["revision"], 1);
  // Compares the whole file, so the order of the members, the indentation by two spaces and the
  // missing newline at the end are all fixed.
  EXPECT_EQ(read(data("m1") / "speaker_names.json"), R"({
  "schemaVersion": 1,
  "revision": 1,
  "assignments": [
    {
      "identity": {
        "attemptId": "attempt-1",
        "providerSpeakerId": "speaker_0"
      },
      "decision": {
        "kind": "manual",
        "name": "Ann"
      }
    }
  ]
})");
  EXPECT_EQ(read(folder("m1") / "summary.md"), "## Decisions\n- Ann agreed to ship the budget.\n");
  // A bare number, equal to the revision in the names file. It records which names the summary was
  // written with, in line with summaryStale being false in the view below.
  EXPECT_EQ(read(data("m1") / "summary_speaker_revision.json"), "1");
  EXPECT_NE(read(folder("m1") / "transcript.md").find("Ann"), std::string::npos);

  // The view read again afterwards shows the same.
  auto view = call("get_speaker_names", {{"sessionId", "m1"}, {"expectedUserId", kUser}});
  EXPECT_EQ(view["revision"], 1);
  EXPECT_EQ(view["transcript"][0]["speaker"], "Ann");
  // A speaker without a name is still shown by the provider's id.
  EXPECT_EQ(view["transcript"][1]["speaker"], "speaker_1");
  EXPECT_EQ(view["summaryStale"], false);
  ASSERT_TRUE(view["notes"].is_array());
  EXPECT_NE(view["citations"][0]["bulletText"].get<std::string>().find("Ann agreed"), std::string::npos);
}

TEST_F(SpeakerNameCommandsTest, TheActiveMeetingsCopiesInMemoryTakeTheNewName) {
  ASSERT_TRUE(testing::seed_speaker_meeting(root(), "m1"));
  // Loading comes first so that the manager already holds the old names in memory. Otherwise the
  // checks below could pass on data read from the files after the change.
  ASSERT_TRUE(run(m_manager->load_session_state("m1")));
  call("assign_speaker_names", assign("m1", Json::array({edit(kFirstSpeaker, "Ann"), edit(kSecondSpeaker, "Bo")}), 0));

  const auto lines = run(m_manager->active_transcript());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].speaker, "Ann");
  EXPECT_EQ(lines[1].speaker, "Bo");
  const auto summary = run(m_manager->active_summary_text());
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, "## Decisions\n- Ann agreed to ship the budget.\n");
  const auto notes = run(m_manager->active_notes());
  // Must hold before the first note is read below.
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].dump().find("Ann agreed"), std::string::npos) << notes[0].dump();
}

TEST_F(SpeakerNameCommandsTest, NamesAreOfferedToTheVocabularyMemoryEvenWhenNothingChangedButNotLongOnes) {
  ASSERT_TRUE(testing::seed_speaker_meeting(root(), "m1"));
  // Moves the meeting to revision 1, which is what the request below expects.
  name_first_ann("m1");
  const auto before = marks("m1");
  // Repeats the stored name, so no file is rewritten, yet the name is still offered and one
  // "memory:updated" event follows.
  call("assign_speaker_names", assign("m1", Json::array({edit(kFirstSpeaker, "Ann")}), 1));
  EXPECT_EQ(changed(before, marks("m1")), kNoFiles);
  EXPECT_EQ(payloads("memory:updated").size(), 1u);

  // Six words are no memory term: the name is assigned all the same.
  clear_events();
  const std::string six_words = "Ann of the budget review team";
  auto answer = call("assign_speaker_names", assign("m1", Json::array({edit(kSecondSpeaker, six_words)}), 1));
  // The repeated name above did not advance the revision, so this first real change through the
  // bridge moves it from 1 to 2.
  EXPECT_EQ(answer["revision"], 2);
  EXPECT_EQ(answer["transcript"][1]["speaker"], six_words);
  EXPECT_TRUE(payloads("memory:updated").empty());
}

}  // namespace speaker_name_commands_test
}  // namespace quorvil::speaker_commands
