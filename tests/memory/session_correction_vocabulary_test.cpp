// A meeting's term list rebuilt from its notes: the user's spellings kept, the list bounded,
// remembered spellings marked, and the file's bytes stable.
#include "memory/session_correction_vocabulary.h"

#include <gtest/gtest.h>

#include "memory/account_memory.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"

namespace quorvil::memory {
namespace {

using vocabulary::CorrectionNote;
using vocabulary::SessionTerm;
using vocabulary::SessionTermKind;
using vocabulary::SessionTermSource;

CorrectionNote vocabulary_note(std::string original, std::string corrected) {
  return CorrectionNote{std::move(original), std::move(corrected), "r", std::nullopt, std::nullopt};
}

// Each test starts with one finished meeting, m1. store() puts a term list on disk in the format
// the build reads, and build() rebuilds the list from notes; a failed build is reported and gives
// an empty list.
class SessionCorrectionVocabularyTest : public sessions::MeetingStoreTest {
 protected:
  void SetUp() override { make_meeting("m1", storage::SessionState::Ready); }
  void store(const std::vector<SessionTerm>& terms) const {
    write(data("m1") / "vocabulary.json", vocabulary::session_vocabulary_json(terms));
  }
  std::vector<SessionTerm> build(const std::vector<CorrectionNote>& notes) const {
    auto built = build_session_correction_vocabulary(root(), "m1", notes);
    EXPECT_TRUE(built) << (built ? "" : built.error().message());
    return built ? *built : std::vector<SessionTerm>{};
  }
};

TEST_F(SessionCorrectionVocabularyTest, TheBuildCases) {
  EXPECT_TRUE(build({}).empty());

  // The note matches the stored term although the case differs, but a spelling the user edited is
  // not replaced: ACME stays and Akme is dropped.
  store({{"Acme", "ACME", SessionTermKind::Term, SessionTermSource::UserEdit, false}});
  EXPECT_EQ(build({vocabulary_note("acme", "Akme")}),
            (std::vector<SessionTerm>{{"Acme", "ACME", SessionTermKind::Term, SessionTermSource::UserEdit, false}}));

  // The note is a whole phrase, of which only the changed word becomes a term: jon to Jon. Unlike
  // a user edit, the manual entry gives way to the correction and takes its kind and source.
  store({{"Jon", "Jon", SessionTermKind::Name, SessionTermSource::Manual, false}});
  EXPECT_EQ(build({vocabulary_note("meet with jon", "meet with Jon")}),
            (std::vector<SessionTerm>{{"jon", "Jon", SessionTermKind::Term, SessionTermSource::Correction, false}}));

  // Empties the list so that the result below comes from the note files alone.
  store({});
  write(data("m1") / "user_correction_notes.json",
        vocabulary::serialize_correction_notes({vocabulary_note("one two three four five six", "Six"),
                                                vocabulary_note("Jon", "John")}).value());
  write(data("m1") / "correction_notes.json", vocabulary::serialize_correction_notes({vocabulary_note("zoltan", "Zoltan")}).value());
  // No notes are passed in, yet both files are read. Their terms keep different sources,
  // Correction and UserEdit, with the corrections first. The six-word original gives no term.
  EXPECT_EQ(build({}), (std::vector<SessionTerm>{{"zoltan", "Zoltan", SessionTermKind::Term, SessionTermSource::Correction, false},
                                                 {"Jon", "John", SessionTermKind::Term, SessionTermSource::UserEdit, false}}));
}

TEST_F(SessionCorrectionVocabularyTest, AFullListAndRememberedSpellings) {
  std::vector<SessionTerm> full;
  for (int i = 0; i < 200; ++i) full.push_back({"w" + std::to_string(i), "W" + std::to_string(i), SessionTermKind::Term,
                                                SessionTermSource::Correction, false});
  // Gives the first note an entry to match, one that can be replaced because its source is Manual.
  full[0] = {"kubernetis", "kubernetis", SessionTermKind::Term, SessionTermSource::Manual, false};
  store(full);
  const std::vector<CorrectionNote> notes = {vocabulary_note("kubernetis", "kubernetes"), vocabulary_note("zoltan", "Zoltan")};
  auto context = std::make_shared<MemoryJobContext>();
  // The spellings are filed under the digest of these very notes, so the build finds them only
  // when given the same notes. Kubernetes still marks the term kubernetes: case does not matter
  // here.
  context->collector->record(vocabulary::correction_notes_digest(notes), {"Kubernetes"});
  // The coroutine reads notes through the lambda's captures, so the lambda needs a name and must
  // outlive the run. A temporary would be gone before the body resumes.
  auto run = [&]() -> core::Task<std::vector<SessionTerm>> { co_return build(notes); };
  // build() is not handed the context. It finds it in the slot, which holds it only while this
  // task runs.
  auto built = testing::run(context_detail::context_slot().run_with(context, run()));
  // At 200 entries a matching one can still be updated in place, but a new one finds no room.
  ASSERT_EQ(built.size(), 200u);  // "Zoltan" is not added
  EXPECT_EQ(built[0], (SessionTerm{"kubernetis", "kubernetes", SessionTermKind::Term, SessionTermSource::Correction, true}));
  EXPECT_FALSE(build(notes)[0].from_memory);  // outside the run's memory scope
}

TEST_F(SessionCorrectionVocabularyTest, TheFileWrittenReadAndWrittenAgain) {
  // Quotes and accented letters are included because escaping is where a second write could differ
  // from the first.
  const std::vector<SessionTerm> terms = {{"jon", "John", SessionTermKind::Name, SessionTermSource::UserEdit, true},
                                          {"caf\u00e9", "Caf\u00e9 \"X\"", SessionTermKind::Term, SessionTermSource::Terminology, false}};
  const std::string bytes = vocabulary::session_vocabulary_json(terms);
  EXPECT_TRUE(bytes.starts_with("[\n  {\n    \"original\": \"jon\",\n    \"term\": \"John\",\n    \"kind\": \"name\",\n"
                                  "    \"source\": \"user_edit\",\n    \"fromMemory\": true\n  },"))
      << bytes;
  store(terms);
  auto read = vocabulary::load_session_vocabulary(root(), "m1");
  ASSERT_TRUE(read);
  // Reading and writing again must give the same bytes, so an unchanged list leaves an unchanged
  // file.
  EXPECT_EQ(vocabulary::session_vocabulary_json(*read), bytes);
  EXPECT_EQ(vocabulary::session_vocabulary_json({}), "[]");
  // Lacks fromMemory, which this reader requires.
  write(data("m1") / "vocabulary.json", R"([{"original":"a","term":"b","kind":"term","source":"manual"}])");
  EXPECT_FALSE(vocabulary::load_session_vocabulary(root(), "m1"));
  // An unreadable list makes the build fail too. Going on as if it were empty would lose the
  // user's spellings.
  EXPECT_FALSE(build_session_correction_vocabulary(root(), "m1", {}));
}

}  // namespace
}  // namespace quorvil::memory
