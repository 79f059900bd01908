// A meeting's vocabulary as the memory panel reads it through `get_session_memory`: which rows
// it shows and in which order, the corrected places, the undo token, the answer's key order
// and the bridge's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/base64url.h"
#include "meeting_vocabulary/vocabulary_edits.h"
#include "memory/account_memory.h"
#include "memory/meeting_merge.h"
#include "memory/memory_entry_changes.h"
#include "memory/vocabulary_file.h"
#include "memory/vocabulary_selection.h"
#include "speaker_evidence/speaker_state.h"
#include "summary/summary_publication.h"
#include "support/session_command_fixture.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/memory_test_files.h"

namespace quorvil::vocabulary_commands {
namespace {

using core::Json;
using vocabulary::SessionTerm;
using vocabulary::SessionTermKind;
using vocabulary::SessionTermSource;

// Tests put the meeting's files on disk with these helpers and then read them back through the
// bridge with `view`. The helpers are public because the `prepare` functions of the cases call
// them from outside the class.
class SessionMemoryViewTest : public memory_test_files::VocabularyMeeting<sessions::SessionCommandTest> {
 public:
  void write_edits(meeting_vocabulary::VocabularyEdits edits) const {
    write(data("m1") / "vocabulary_edits.json", *meeting_vocabulary::write_vocabulary_edits_json(edits));
  }
  // A selection scored from the meeting as it stands, every term strong.
  void write_selection(std::vector<memory::ScoredTerm> terms) const {
    // The fingerprint is taken from the lines and notes on disk at this moment, so a test writes
    // its transcript and notes first. Changing them afterwards would leave a selection that
    // carries the fingerprint of older evidence.
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    // A failed ASSERT returns from this helper only; the test that called it is marked as failed
    // but runs on.
    ASSERT_TRUE(state);
    auto notes = vocabulary::load_correction_notes(root(), "m1");
    ASSERT_TRUE(notes);
    // Replaces whatever score the caller gave, which is why `scored` sets none.
    for (auto& term : terms) term.score = 80;
    memory::Selection selection{memory::transcript_evidence_fingerprint(state->lines, *notes), "p", std::move(terms)};
    write(data("m1") / "vocabulary_selection.json", memory::selection_to_text(selection));
  }
  // Builds the summary from the speaker names and lines stored at the time of the call, so the
  // transcript has to be there before it.
  void write_summary(std::string_view text) const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    ASSERT_TRUE(state);
    ASSERT_TRUE(summary::create_summary_document(root(), "m1", text, {}, state->names, state->lines));
  }
  Json view(std::int64_t user = kUser) {
    return call("get_session_memory", {{"expectedUserId", user}, {"sessionId", "m1"}});
  }
};

// Heard and meant spelling are the same, so the term is a plain entry by the user and respells
// nothing.
SessionTerm user_term(std::string spelling) {
  return {spelling, spelling, SessionTermKind::Term, SessionTermSource::Manual, false};
}
// Differs from `user_term` in its source alone, and that decides whether the row needs a selection
// to be shown.
SessionTerm learned_term(std::string spelling) {
  return {spelling, spelling, SessionTermKind::Term, SessionTermSource::Terminology, false};
}
memory::ScoredTerm scored(std::string spelling) {
  memory::ScoredTerm term;
  term.original = spelling;
  term.term = spelling;
  return term;
}
// Both ends are included: "Own" from 1 to 4 gives "Own1" up to "Own4". When `to` is below `from`
// the list is empty.
std::vector<std::string> numbered(const std::string& stem, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// `prepare` writes the files of one case; the remaining fields are what the answer must then hold.
// A case that leaves out the last two expects no corrected places and no undo token.
struct ViewCase {
  const char* name;
  std::function<void(SessionMemoryViewTest&)> prepare;
  std::vector<std::string> terms;  // the rows' spellings in order
  std::uint64_t corrected = 0;
  bool token = false;
};

// An undo without `library_undo` concerns the meeting alone, and the view offers its token
// "act-1". With "old-memory-undo", which the memory does not hold as its current undo, the view
// offers none.
meeting_vocabulary::VocabularyEdits edits_with_undo(std::optional<std::string> library_undo) {
  meeting_vocabulary::VocabularyEdits edits;
  edits.removed = {"Zed"};
  meeting_vocabulary::VocabularyUndo undo;
  // Taken once `removed` is filled and before the undo is attached, which ties the undo to the
  // revision of these very edits.
  undo.expected_revision = *meeting_vocabulary::vocabulary_edits_revision(edits);
  undo.action_id = "act-1";
  undo.library_undo = std::move(library_undo);
  edits.undo = std::move(undo);
  return edits;
}

const ViewCase kViewCases[] = {
    {"NothingRecorded", [](SessionMemoryViewTest&) {}, {}, 0, false},
    {"TwelveUserTermsGiveTheTenNewest",
     [](SessionMemoryViewTest& t) {
       // The last term in the file counts as the newest. From twelve terms the view starts at
       // "Term12" and stops after ten rows at "Term3", leaving out "Term2" and "Term1".
       std::vector<SessionTerm> terms;
       for (const auto& s : numbered("Term", 1, 12)) terms.push_back(user_term(s));
       t.write_terms(terms);
     },
     {"Term12", "Term11", "Term10", "Term9", "Term8", "Term7", "Term6", "Term5", "Term4", "Term3"}},
    {"FourUserAndNineLearnedRows",
     [](SessionMemoryViewTest& t) {
       // The learned terms stand first in the file and still come after the user's. The four own
       // rows run newest first, and the learned ones keep their written order and fill the rest of
       // the ten rows: 10 - 4 = 6, so "Learned7" to "Learned9" are left out.
       std::vector<SessionTerm> terms;
       std::vector<memory::ScoredTerm> selection;
       for (const auto& s : numbered("Learned", 1, 9)) {
         terms.push_back(learned_term(s));
         selection.push_back(scored(s));
       }
       for (const auto& s : numbered("Own", 1, 4)) terms.push_back(user_term(s));
       t.write_terms(terms);
       // All nine learned terms are selected, so it is the row limit and not the selection that
       // hides the last three.
       t.write_selection(selection);
     },
     {"Own4", "Own3", "Own2", "Own1", "Learned1", "Learned2", "Learned3", "Learned4", "Learned5", "Learned6"}},
    {"NoSelectionHidesLearnedRows",
     [](SessionMemoryViewTest& t) { t.write_terms({learned_term("Learned1"), user_term("Own1"), learned_term("Learned2")}); },
     {"Own1"}},
    {"AnAliasOfAnotherEntryIsHidden",
     [](SessionMemoryViewTest& t) {
       // The selected "Acme" lists "Akme" as a spelling it was heard under. That hides the "Akme"
       // row even though the user added it as a term of its own.
       auto acme = scored("Acme");
       acme.provenance = memory::MemoryProvenance{{}, std::nullopt, std::nullopt, std::nullopt, {{"Akme", "Akme ships."}}};
       t.write_terms({user_term("Acme"), user_term("Akme")});
       t.write_selection({acme});
     },
     {"Acme"}},
    {"CorrectedPlacesOfTheNotesInForce",
     [](SessionMemoryViewTest& t) { t.write_model_notes({{"jon", "John", "heard wrong", {}, {}}}); }, {}, 2},
    {"TheSummaryTextAndItsParticipantLine",
     [](SessionMemoryViewTest& t) {
       t.write_model_notes({{"jon", "John", "heard wrong", {}, {}}});
       // The transcript gives 2 places, as in the case before. The attendee "John" inside the
       // encoded participant line and "John met Bo" in the text add one each, which makes 4;
       // "Johnson" is another word and adds nothing.
       t.write_summary("## Participants\n<@participants:" +
                       core::base64url_encode_unpadded(R"({"attendees":["John","Bo"],"identities":[]})") +
                       ">\n\n## Notes\nJohn met Bo. Johnson too.\n");
     },
     {}, 4},
    {"ARemovedSpellingNoLongerCounts",
     [](SessionMemoryViewTest& t) {
       t.write_model_notes({{"jon", "John", "heard wrong", {}, {}}});
       // The note stays on file, but the removal of "JOHN" matches its "John" in any case, so the
       // 2 places it would count drop to 0.
       meeting_vocabulary::VocabularyEdits edits;
       edits.removed = {"JOHN"};
       t.write_edits(edits);
     },
     {}, 0},
    {"AFullMemoryStillGivesTheView",
     [](SessionMemoryViewTest& t) {
       // None of the hundred remembered terms becomes a row, because the meeting's own list holds
       // only "Own1".
       for (const auto& s : numbered("Kept", 1, 100)) {
         ASSERT_TRUE(memory::insert_memory_entry(memory::memory_dir(SessionMemoryViewTest::kUser), s, memory::MemoryEntryKind::Term,
                                                 memory::memory_panel_origin()));
       }
       t.write_terms({user_term("Own1")});
     },
     {"Own1"}},
    {"AnUndoOfTheMeetingAloneKeepsItsToken", [](SessionMemoryViewTest& t) { t.write_edits(edits_with_undo(std::nullopt)); },
     {}, 0, true},
    {"ASupersededMemoryUndoGivesNoToken", [](SessionMemoryViewTest& t) { t.write_edits(edits_with_undo("old-memory-undo")); },
     {}, 0, false},
};

// The base is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second ::testing::Test base.
class SessionMemoryViewCases : public SessionMemoryViewTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(SessionMemoryViewCases, RowsCountsAndToken) {
  const auto& c = GetParam();
  // The files have to be written before `view`, which answers from what is on disk when it is
  // called.
  c.prepare(*this);
  const Json answer = view();
  std::vector<std::string> terms;
  for (const auto& entry : answer.at("entries")) terms.push_back(entry.at("term").get<std::string>());
  EXPECT_EQ(terms, c.terms);
  EXPECT_EQ(answer.at("correctedOccurrences"), c.corrected);
  // The key is present in every answer, since `at` throws on a missing one; without a token its
  // value is something other than a string.
  EXPECT_EQ(answer.at("undoToken").is_string(), c.token) << answer.dump();
  if (c.token) {
    EXPECT_EQ(answer.at("undoToken"), "act-1");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionMemoryViewCases, ::testing::ValuesIn(kViewCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected keys are not alphabetical, so the test also relies on Json keeping keys in the
// order they were inserted.
TEST_F(SessionMemoryViewTest, KeysInTheirOrder) {
  write_terms({{"Jon", "John", SessionTermKind::Name, SessionTermSource::UserEdit, false}});
  write_model_notes({{"Jon", "John", "heard wrong", {}, {}}});
  const Json answer = view();
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "sessionId", "entries", "correctedOccurrences", "undoToken"}));
  ASSERT_EQ(answer.at("entries").size(), 1u);
  const Json& entry = answer.at("entries")[0];
  keys.clear();
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"term", "kind", "source", "original", "fromMemory", "pending", "previous", "occurrences"}));
  // "original" is the spelling that was heard, while "previous" carries the one in force, here the
  // same "John" as "term". The 2 occurrences are the places where the transcript has "Jon".
  EXPECT_EQ(entry, (Json{{"term", "John"}, {"kind", "name"}, {"source", "user_edit"}, {"original", "Jon"},
                         {"fromMemory", false}, {"pending", false}, {"previous", "John"}, {"occurrences", 2}}));
  EXPECT_EQ(answer.at("accountId"), kUser);
  EXPECT_EQ(answer.at("sessionId"), "m1");
}

// A respelled term's row counts the places its note changes: whole words only, any case,
// the note's spelling trimmed, words joined by other characters, and a heard spelling that
// starts with a sign.
TEST_F(SessionMemoryViewTest, OccurrencesOfEachRespelling) {
  // Each row is counted by itself, so one place can serve two of them. "JON PAUL" counts for "jon
  // paul" and again for "JON", which also finds "jon-paul" and reaches 2. The hyphen keeps
  // "jon-paul" from matching "jon paul". "-akme" finds "-Akme-" but not "x-akme", where a letter
  // stands before the sign, and "jona" finds nothing in "jonathan".
  write_realtime_transcript("m1", {line("l1", "Dr. o'neil met the re-org team.", "Al"),
                                   line("l2", "jon-paul and JON PAUL spoke; jonathan left.", "Bo"),
                                   line("l3", "  -Akme- and x-akme ships.", "Al")});
  const struct {
    const char* heard;
    const char* meant;
    std::uint64_t occurrences;
  } cases[] = {
      {"jon paul", "Jon Paul", 1}, {"  JON ", "Jonny", 2}, {"-akme", "Acme", 1},
      {"o'neil", "O'Neil", 1},     {"re", "Re", 1},        {"jona", "Jonah", 0},
  };
  std::vector<SessionTerm> terms;
  std::vector<vocabulary::CorrectionNote> notes;
  for (const auto& c : cases) {
    // The heard spelling goes in untrimmed. The view returns it as written, spaces included, which
    // lets the search below find the row of "  JON " by its exact text; only the counting trims
    // it.
    terms.push_back({c.heard, c.meant, SessionTermKind::Term, SessionTermSource::UserEdit, false});
    notes.push_back({c.heard, c.meant, "heard wrong", {}, {}});
  }
  write_terms(terms);
  write_model_notes(notes);
  const Json answer = view();
  for (const auto& c : cases) {
    const auto& entries = answer.at("entries");
    // Rows come in display order and not in the order of `cases`, so each is found by its heard
    // spelling. Six terms stay below the row limit, and "jona" has a row even with a count of 0.
    auto row = std::ranges::find_if(entries, [&](const Json& e) { return e.at("original") == c.heard; });
    ASSERT_NE(row, entries.end()) << c.heard << " in " << answer.dump();
    EXPECT_EQ(row->at("occurrences"), c.occurrences) << c.heard;
  }
}

// "Brightwater Hall", remembered from this meeting and standing in three of its lines, on its
// way through the view. Its row takes the remembered entry's source; the row is shown when its
// spelling in force came from the memory and respelled the transcript, when the entry or the
// term is the user's, or when the meeting's automatic selection chose it. A spelling the
// meeting learned and remembered as it was heard is the meeting's own learned term and needs
// the selection.
struct RememberedTermCase {
  // The memory's source and the meeting's own files vary independently, so that each reason for
  // showing the row can be tested apart from the others.
  const char* name;
  memory::MemorySource remembered;  // the source the memory keeps for it
  std::vector<SessionTerm> terms;
  std::vector<vocabulary::CorrectionNote> notes;
  bool selected = false;
  int own = 0;                     // the user's own terms, listed after it
  std::vector<std::string> shown;  // the rows' spellings in order
};

// These constants build on one another and are initialised from top to bottom, so the spellings
// have to stay above the term, the note and the case table that copy them.
const std::string kHall = "Brightwater Hall";
const std::string kHeardHall = "Bright Water Hall";
// Original and term are equal: the meeting heard the name correctly and learned it, with no
// respelling involved.
const SessionTerm kLearnedHall{kHall, kHall, SessionTermKind::Term, SessionTermSource::Terminology, true};
const std::vector<vocabulary::CorrectionNote> kHallNote{{kHeardHall, kHall, "heard wrong", {}, {}}};
// What the ten-row limit leaves of eleven own terms, newest first; "Own1" is the one that falls
// out.
const std::vector<std::string> kTenOwn{"Own11", "Own10", "Own9", "Own8", "Own7", "Own6", "Own5", "Own4", "Own3", "Own2"};

// The first and fourth cases hold the same learned term without a selection. Only the remembered
// source differs in a way that matters: Terminology hides the row and Manual shows it. In the
// second case the note alone, with no term in the meeting's list, gives no row.
const RememberedTermCase kRememberedTermCases[] = {
    {"LearnedAsHeardWithoutASelection", memory::MemorySource::Terminology, {kLearnedHall}, {}, false, 1, {"Own1"}},
    {"CorrectedInTheMeetingWithoutASelection", memory::MemorySource::Correction, {}, kHallNote, false, 1, {"Own1"}},
    {"LearnedAsHeardAndSelected", memory::MemorySource::Terminology, {kLearnedHall}, {}, true, 2, {"Own2", "Own1", kHall}},
    {"LearnedAsHeardAndAddedByTheUser", memory::MemorySource::Manual, {kLearnedHall}, {}, false, 2, {"Own2", "Own1", kHall}},
    {"RespelledFromTheMemoryAfterTheTenOwn",
     memory::MemorySource::Correction,
     {{kHeardHall, kHall, SessionTermKind::Term, SessionTermSource::Correction, true}},
     kHallNote,
     false,
     11,
     [] {
       // Eleven rows are expected here. The remembered respelling follows the ten newest own terms
       // and is not pushed out by their limit.
       auto shown = kTenOwn;
       shown.push_back(kHall);
       return shown;
     }()},
};

class RememberedTermCases : public SessionMemoryViewTest, public ::testing::WithParamInterface<RememberedTermCase> {};

TEST_P(RememberedTermCases, ShownWhereItsOriginAllows) {
  const auto& c = GetParam();
  ASSERT_TRUE(memory::merge_meeting_vocabulary(memory::memory_dir(kUser), "session:m1:scored:abc",
                                              {{kHall, memory::MemoryEntryKind::Term, c.remembered, std::nullopt}}));
  // Reading the entry back proves that the memory kept one entry with the source of the case;
  // otherwise a wrong row could come from the set-up and not from the view.
  const auto remembered = memory::read_account_memory();
  ASSERT_TRUE(remembered);
  ASSERT_EQ(remembered->entries.size(), 1u);
  EXPECT_EQ(remembered->entries[0].term, kHall);
  EXPECT_EQ(remembered->entries[0].source, c.remembered);
  // With a note the transcript has to hold the heard spelling, or the note would have nothing to
  // change. Without one the name already stands there as it should.
  const std::string spoken = c.notes.empty() ? kHall : kHeardHall;
  write_realtime_transcript("m1", {line("l1", "We meet at " + spoken + ".", "Al"), line("l2", "Lunch is booked.", "Bo"),
                                   line("l3", spoken + " has parking.", "Bo"), line("l4", "Is " + spoken + " far?", "Al")});
  std::vector<SessionTerm> terms = c.terms;
  // Own terms are appended after those of the case, so they are the newer ones in the list.
  for (const auto& s : numbered("Own", 1, c.own)) terms.push_back(user_term(s));
  write_terms(terms);
  if (!c.notes.empty()) write_model_notes(c.notes);
  // The selection comes last because its fingerprint covers the transcript and the notes written
  // above.
  if (c.selected) {
    auto hall = scored(kHall);
    hall.used_from_memory = true;
    write_selection({hall});
  }
  const Json answer = view();
  std::vector<std::string> shown;
  for (const auto& entry : answer.at("entries")) shown.push_back(entry.at("term").get<std::string>());
  EXPECT_EQ(shown, c.shown) << answer.dump();
  auto hall = std::ranges::find_if(answer.at("entries"), [](const Json& e) { return e.at("term") == kHall; });
  if (std::ranges::count(c.shown, kHall) > 0) {
    ASSERT_NE(hall, answer.at("entries").end()) << answer.dump();
    // A note changes the heard name in l1, l3 and l4, which gives 3. Without a note nothing was
    // respelled, so the count is 0 although the name stands in the same three lines.
    EXPECT_EQ(hall->at("occurrences"), c.notes.empty() ? 0 : 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RememberedTermCases, ::testing::ValuesIn(kRememberedTermCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionMemoryViewTest, RefusalsBeforeAnyMeetingFile) {
  // A string and a fraction are refused for their form, with a message that names the argument,
  // and not with the account error used below.
  for (const Json& user : {Json("42"), Json(4.2)}) {
    const std::string refused = rejection("get_session_memory", {{"expectedUserId", user}, {"sessionId", "m1"}});
    EXPECT_NE(refused.find("expectedUserId"), std::string::npos) << refused;
  }
  // A well-formed id of another account is refused as a changed account.
  EXPECT_EQ(rejection("get_session_memory", {{"expectedUserId", kUser + 1}, {"sessionId", "m1"}}), "memory:account_changed");
  // The scope is cleared only now, so the refusal above came from a different account and not from
  // a missing one. With no active account even `kUser` gets the same answer.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(rejection("get_session_memory", {{"expectedUserId", kUser}, {"sessionId", "m1"}}), "memory:account_changed");
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
