// `change_session_vocabulary` through the command bridge: the change argument's refusals, what
// each mode does to the meeting's files and the memory, the guards and refusals that leave
// everything as it was, the undo token good for one undo, and a read-back that cannot publish
// the to-do artifact.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "meeting_vocabulary/vocabulary_edits.h"
#include "support/wait.h"
#include "todo_commands/todo_command_fixture.h"
#include "todos/todo_lock.h"
#include "todos/todo_store.h"
#include "vocabulary_commands/memory_test_files.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::vocabulary_commands::change_command_test {

namespace fs = std::filesystem;
using core::Json;
using vocabulary::SessionTerm;
using vocabulary::SessionTermKind;
using vocabulary::SessionTermSource;

// The helpers are public because the lambdas in the case table are not members: they receive the
// fixture by reference and call these from outside.
class VocabularyChangeCommandTest : public memory_test_files::VocabularyMeeting<todo_commands::TodoCommandTest> {
 public:
  // "Jon" respelt "John" by the user, as the panel shows it.
  void respelt_john() const {
    // The term and its note are written as a pair with the same two spellings, straight to the
    // meeting's files and without a command, so no event is sent by the setup.
    write_terms({{"Jon", "John", SessionTermKind::Name, SessionTermSource::UserEdit, false}});
    write_model_notes({{"Jon", "John", "heard wrong", {}, {}}});
  }
  // `count` rows from the memory, each a respelling found once in the transcript.
  void memory_rows(int count) const {
    std::vector<SessionTerm> terms;
    std::vector<vocabulary::CorrectionNote> notes;
    std::string text;
    for (int i = 0; i < count; ++i) {
      // Two letters number the rows in base 26: row 0 ends in "aa", row 27 in "bb" and row 199 in
      // "hr". The tails stay distinct up to 676 rows, which keeps every row a term of its own.
      const std::string tail{char('a' + i / 26), char('a' + i % 26)};
      terms.push_back({"Zqx" + tail, "Zqy" + tail, SessionTermKind::Term, SessionTermSource::Correction, true});
      notes.push_back({"Zqx" + tail, "Zqy" + tail, "heard wrong", {}, {}});
      // The space keeps each heard spelling a separate word of the single transcript line.
      text += "Zqx" + tail + " ";
    }
    write_terms(terms);
    write_model_notes(notes);
    write_realtime_transcript("m1", {line("l1", text, "Al")});
  }

  Json view() { return call("get_session_memory", {{"expectedUserId", kUser}, {"sessionId", "m1"}}); }
  // Asked anew on each call, so a second change in the same test carries the revision the first
  // one left behind and is not refused for an old one.
  std::string memory_revision() { return call("get_memory_settings").at("revision").get<std::string>(); }
  Json change_args(Json change) {
    return {{"expectedUserId", kUser}, {"expectedMemoryRevision", memory_revision()}, {"sessionId", "m1"},
            {"change", std::move(change)}};
  }
  // The answer has two layers: the outer result fails when the command is rejected, and an answer
  // that did arrive can still have `ok` false with its own error text.
  auto change(Json change) { return m_harness.call("change_session_vocabulary", change_args(std::move(change))); }
  // "applied", "memorySavedMeetingPending", or the refusal's text.
  std::string outcome(Json change_value) {
    // Folds both layers of failure and the successful kind into one string, so a case table can
    // name any of them in a single column.
    auto answer = change(std::move(change_value));
    if (!answer) return answer.error().message;
    if (!answer->ok) return answer->error_text();
    return answer->value.at("kind").get<std::string>();
  }
  meeting_vocabulary::VocabularyEdits edits() const {
    // A failed load is recorded with EXPECT, because ASSERT returns without a value and cannot be
    // used in a function that returns one. The empty edits then let the test run on to its own
    // checks.
    auto loaded = meeting_vocabulary::load_vocabulary_edits(root(), "m1");
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded ? *loaded : meeting_vocabulary::VocabularyEdits{};
  }
  // Every file of the meeting and of the account memory, by path.
  std::map<std::string, std::string> files() const {
    // Comparing two of these maps shows a file that was added, deleted or altered in its bytes.
    // Directories are left out.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(account_folder(kUser))) {
      if (entry.is_regular_file()) out[entry.path().string()] = read(entry.path());
    }
    return out;
  }
};

// Sends no `original`, so the term stands as its own heard spelling: Brandnew becomes a draft with
// Brandnew in all three places.
Json add(std::string term, std::string kind = "term") { return {{"mode", "add"}, {"term", term}, {"kind", kind}}; }

// A null `check` marks a refusal, which must leave the files untouched. A case that is applied
// needs a `check`, or the test will expect no writes and no event from it.
struct ChangeCase {
  const char* name;
  std::function<void(VocabularyChangeCommandTest&)> prepare;
  Json change;
  std::string outcome;  // the answer's kind, or the refusal
  std::function<void(VocabularyChangeCommandTest&)> check;
};

// Refused cases still run `prepare`, because many refusals depend on what the meeting already
// holds: JOHN with the original Jonny collides only once Jon has been respelt John.
const ChangeCase kChangeCases[] = {
    {"TwoSpacesInATerm", [](auto&) {}, add("Acme  Corp"), "memory:invalid_correction", nullptr},
    {"AMeaningWithAControlCharacter", [](auto&) {},
     {{"mode", "add"}, {"term", "Acme"}, {"kind", "term"}, {"meaning", "a\x01"}}, "memory:invalid_correction", nullptr},
    {"ANewTermBeside199Rows", [](auto& t) { t.memory_rows(199); }, add("Brandnew"), "applied",
     [](auto& t) {
       // The 199 rows come from the memory and are not drafts, so the new term is the only draft
       // in the edits file.
       const auto drafts = t.edits().drafts;
       // ASSERT rather than EXPECT, since indexing an empty list in the next line would be
       // undefined.
       ASSERT_EQ(drafts.size(), 1u);
       EXPECT_EQ(drafts[0], (meeting_vocabulary::VocabularyDraft{"Brandnew", "Brandnew", "Brandnew", SessionTermKind::Term, false}));
     }},
    {"ANewTermBeside200Rows", [](auto& t) { t.memory_rows(200); }, add("Brandnew"), "memory:invalid_correction", nullptr},
    {"AnotherTermsRespellingInOtherCase", [](auto& t) { t.respelt_john(); },
     {{"mode", "add"}, {"term", "JOHN"}, {"original", "Jonny"}, {"kind", "name"}}, "memory:vocabulary_merge_conflict", nullptr},
    {"AStaleExpectedTerm", [](auto& t) { t.respelt_john(); },
     {{"mode", "edit"}, {"original", "Jon"}, {"expectedTerm", "Jon"}, {"term", "Jonathan"}, {"kind", "name"}},
     "memory:stale_correction", nullptr},
    {"AnExpectedTermInOtherCase", [](auto& t) { t.respelt_john(); },
     {{"mode", "remove"}, {"original", "Jon"}, {"expectedTerm", "JOHN"}}, "memory:stale_correction", nullptr},
    {"AProcessingMeeting", [](auto& t) { t.make_meeting("m1", storage::SessionState::Processing); }, add("Acme"),
     "memory:meeting_busy", nullptr},
    {"AnUnknownUndoToken", [](auto&) {}, {{"mode", "undo"}, {"token", "nope"}}, "memory:stale_correction", nullptr},
    {"ARespellingStaysADraft", [](auto& t) { t.respelt_john(); },
     {{"mode", "edit"}, {"original", "Jon"}, {"expectedTerm", "John"}, {"term", "Jonathan"}, {"kind", "name"}}, "applied",
     [](auto& t) {
       const auto drafts = t.edits().drafts;
       ASSERT_EQ(drafts.size(), 1u);
       // The draft keeps three spellings: Jon as heard, John as the term before this edit and
       // Jonathan as the new one. The heard spelling survives a second respelling.
       EXPECT_EQ(drafts[0], (meeting_vocabulary::VocabularyDraft{"Jon", "John", "Jonathan", SessionTermKind::Name, false}));
       EXPECT_EQ(t.view().at("entries")[0].at("pending"), true);
     }},
    {"AnEditWithAliasesSettlesAtOnce", [](auto& t) { t.respelt_john(); },
     {{"mode", "edit"}, {"original", "Jon"}, {"expectedTerm", "John"}, {"term", "Johnny"}, {"kind", "name"},
      {"aliases", Json::array()}},
     "applied",
     [](auto& t) {
       // Sending `aliases` at all makes the difference, even as an empty list: the same kind of
       // edit without it stays a draft in the case above, while here it becomes a group and
       // reaches the user's correction notes.
       const auto after = t.edits();
       EXPECT_TRUE(after.drafts.empty());
       ASSERT_EQ(after.groups.size(), 1u);
       EXPECT_EQ(after.groups[0].entry.term, "Johnny");
       EXPECT_NE(t.read(t.data("m1") / "user_correction_notes.json").find("Johnny"), std::string::npos);
     }},
    {"ARemovalKeepsTheHeardSpelling", [](auto& t) { t.respelt_john(); },
     {{"mode", "remove"}, {"original", "Jon"}, {"expectedTerm", "John"}}, "applied",
     [](auto& t) {
       // The removed list gets the term John, which is what the panel showed, and the row
       // disappears from the view.
       const auto removed = t.edits().removed;
       EXPECT_NE(std::ranges::find(removed, "John"), removed.end());
       EXPECT_TRUE(t.view().at("entries").empty());
     }},
    {"AReviewOfARespeltDraftChangesNothing",
     [](auto& t) {
       // One respelt draft and one left as it was heard, written directly to the edits file so
       // that the review is the first command to touch them.
       meeting_vocabulary::VocabularyEdits edits;
       edits.drafts = {{"Jon", "Jon", "John", SessionTermKind::Name, false}, {"Acme", "Acme", "Acme", SessionTermKind::Term, false}};
       t.write(t.data("m1") / "vocabulary_edits.json", *meeting_vocabulary::write_vocabulary_edits_json(edits));
     },
     {{"mode", "reviewed"}, {"terms", {"John", "Acme", "Unknown"}}}, "applied",
     [](auto& t) {
       // Acme is confirmed and leaves the drafts. John stays because it differs from Jon, and
       // Unknown is ignored, so a review that names such terms is still answered as applied.
       const auto drafts = t.edits().drafts;
       ASSERT_EQ(drafts.size(), 1u);
       EXPECT_EQ(drafts[0].term, "John");
     }},
};

// Uses `WithParamInterface` because the fixture already derives from gtest's `Test`;
// `TestWithParam` would bring in a second copy of that base.
class VocabularyChangeCases : public VocabularyChangeCommandTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(VocabularyChangeCases, AnswerAndFiles) {
  const auto& c = GetParam();
  c.prepare(*this);
  // Taken after `prepare`, so the files written by the setup are part of the state a refusal must
  // preserve.
  const auto before = files();
  EXPECT_EQ(outcome(c.change), c.outcome);
  if (c.check) {
    c.check(*this);
    // Exactly one event per applied change: none would leave listeners with the old memory, and
    // two would announce the same change twice.
    EXPECT_EQ(payloads("memory:updated").size(), 1u);
  } else {
    EXPECT_EQ(files(), before) << "a refused change writes nothing";
    EXPECT_TRUE(payloads("memory:updated").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VocabularyChangeCases, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VocabularyChangeCommandTest, TheBridgeNamesTheArgumentOfAChangeItCannotRead) {
  const std::pair<Json, std::string> refusals[] = {
      {Json("add"), "invalid type: string \"add\", expected internally tagged enum SessionVocabularyChange"},
      {Json{{"mode", "Add"}}, "unknown variant `Add`, expected one of `add`, `reviewed`, `undo`, `edit`, `remove`"},
      {Json{{"mode", "undo"}}, "missing field `token`"},
  };
  for (const auto& [value, message] : refusals) {
    auto answer = change(value);
    // The command is answered, with `ok` false, so the text is read from the answer and not from
    // the outer error.
    ASSERT_TRUE(answer && !answer->ok);
    EXPECT_EQ(answer->error_text(), "invalid args `change` for command `change_session_vocabulary`: " + message);
  }
  // 4.2 is a number but not a whole one, so the refusal has to name `expectedUserId` even though
  // the change itself is well formed.
  EXPECT_EQ(rejection("change_session_vocabulary", {{"expectedUserId", 4.2}, {"expectedMemoryRevision", "r"},
                                                    {"sessionId", "m1"}, {"change", add("Acme")}})
                .find("expectedUserId") != std::string::npos,
            true);
  // The account is judged on its own here: the id is readable but belongs to another user, and the
  // answer says so instead of complaining about the made-up revision.
  EXPECT_EQ(rejection("change_session_vocabulary", {{"expectedUserId", kUser + 1}, {"expectedMemoryRevision", "r"},
                                                    {"sessionId", "m1"}, {"change", add("Acme")}}),
            "memory:account_changed");
}

TEST_F(VocabularyChangeCommandTest, AnUndoTokenServesOneUndo) {
  ASSERT_EQ(outcome(add("Brandnew")), "applied");
  // The token is not part of what the test takes from the change's answer; it is read from the
  // meeting's memory view afterwards.
  const Json token = view().at("undoToken");
  ASSERT_TRUE(token.is_string()) << view().dump();
  EXPECT_EQ(call("get_memory_settings").at("entries").size(), 1u);
  const Json undo{{"mode", "undo"}, {"token", token}};
  EXPECT_EQ(outcome(undo), "applied");
  const auto after = edits();
  EXPECT_TRUE(after.drafts.empty());
  // Undoing an addition does more than drop the draft: Brandnew is also put on the meeting's
  // removed list, and its entry leaves the account memory.
  EXPECT_NE(std::ranges::find(after.removed, "Brandnew"), after.removed.end());
  EXPECT_TRUE(call("get_memory_settings").at("entries").empty());
  // The same token again. The arguments carry a fresh memory revision, so the refusal comes from
  // the spent token and not from an outdated revision.
  EXPECT_EQ(outcome(undo), "memory:stale_correction");
}

TEST_F(VocabularyChangeCommandTest, AReadBackWithoutItsArtifactLeavesTheChangeStanding) {
  // The meeting needs a to-do list, so that reading it back after the change has an artifact to
  // publish and can run into the block.
  write(data("m1") / "todos.json", todos::serialize_todo_list_pretty({item("t1", "Call Jon")}).value());
  block_artifacts();
  auto answer = change(add("Brandnew"));
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  // The change is saved before the read-back, so this failure is an `ok` answer of another kind:
  // it carries the new memory but no `meeting`, and the event and the draft are there as after a
  // full success.
  EXPECT_EQ(answer->value.at("kind"), "memorySavedMeetingPending");
  EXPECT_FALSE(answer->value.contains("meeting"));
  EXPECT_EQ(answer->value.at("memory").at("entries").size(), 1u);
  EXPECT_EQ(payloads("memory:updated").size(), 1u);
  EXPECT_EQ(edits().drafts.size(), 1u);
}

TEST_F(VocabularyChangeCommandTest, AnAppliedChangeAnswersTheMeetingToShowAgain) {
  write(data("m1") / "todos.json", todos::serialize_todo_list_pretty({item("t1", "Call Jon")}).value());
  auto answer = change(add("Brandnew"));
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->value.items()) keys.push_back(key);
  // Compares the order as well as the names: `memory` comes before `meeting`, which an
  // alphabetical key order would reverse.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "memory", "meeting"}));
  EXPECT_EQ(answer->value.at("meeting").at("todoDescriptions"),
            (Json::array({{{"id", "t1"}, {"description", "Call Jon"}}})));
  // The last published version is the one made by this change, and its metadata names the
  // correction as the source.
  EXPECT_EQ(artifact_versions("m1").back().metadata, (Json{{"source", "vocabulary_correction"}}));
}

// A to-do added while a change refreshes the open meeting is kept in the meeting's list, its
// file and its last published list: the change waits for the to-do lock before it reads the
// list, so an addition made under that lock is in what it reads and publishes, never written
// over by a list read before it.
TEST_F(VocabularyChangeCommandTest, AToDoAddedWhileAChangeRefreshesTheMeetingIsKept) {
  write(data("m1") / "todos.json", todos::serialize_todo_list_pretty({item("t1", "Call Jon")}).value());
  open("m1");
  // Held by the test itself in place of a to-do command, and taken before the change starts so
  // that the change has to queue behind it.
  auto todo_lock = memory_test_files::held_todo_lock();
  auto run = m_harness.invoke("change_session_vocabulary", change_args(add("Brandnew")));
  // Also stops when the change has answered, so one that never waits for the lock fails at the
  // next line at once instead of running into the time limit.
  ASSERT_TRUE(testing::wait_until([&] { return todos::todo_command_lock_waiters() == 1 || run.answered(); }));
  EXPECT_FALSE(run.answered()) << "the change ran while a to-do writer held the to-do lock";
  // Added while the change is queued, so a list the change had read earlier would hold t1 alone.
  auto added = testing::run(m_manager->append_current_todo("m1", item("t2", "Book the room")));
  ASSERT_TRUE(added) << added.error().message();
  // Must come before `run.wait()`: the change cannot finish while the test holds the lock.
  todo_lock.reset();
  const auto answered = run.wait();
  ASSERT_TRUE(answered && answered->ok) << (answered ? answered->error_text() : answered.error().message);
  ASSERT_EQ(answered->value.at("kind"), "applied") << answered->value.dump();

  // Generic, because the stored list and the manager's snapshot are both walked this way; the
  // published payload is JSON and gets its own loop below.
  auto ids = [](const auto& items) {
    std::vector<std::string> out;
    for (const auto& todo : items) out.push_back(todo.id);
    return out;
  };
  const std::vector<std::string> both{"t1", "t2"};
  // The file, the open meeting and the last artifact are checked separately, since each could lose
  // t2 on its own. Order counts too: the addition follows t1.
  EXPECT_EQ(ids(todos::read_session_todos(root(), "m1").value()), both);
  EXPECT_EQ(ids(testing::run(m_manager->current_todo_list_snapshot())), both);
  std::vector<std::string> published;
  for (const auto& todo : artifact_versions("m1").back().payload.at("todos")) published.push_back(todo.at("id"));
  EXPECT_EQ(published, both);
}

}  // namespace quorvil::vocabulary_commands::change_command_test
