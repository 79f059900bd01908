/*
 * Checks how a finished meeting's scored terms get into the account's long-term memory. The
 * fixture stores a transcript, and a test writes a selection tied to it by a fingerprint of its
 * lines. The learn step then reads that selection, merges the strong terms into vocabulary.md and
 * reports the change with one event. A selection that is missing or belongs to other lines is
 * passed over silently, while an invalid one, a changed account or an unreadable memory is logged
 * and leaves the memory as it was.
 */
#include "meeting_vocabulary/learn_meeting_vocabulary.h"

#include <gtest/gtest.h>

#include "memory/memory_store.h"
#include "memory/vocabulary_selection.h"
#include "shell/headless/headless_shell.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "support/log_capture.h"
#include "support/meeting_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::meeting_vocabulary {
namespace {

using memory::ScoredTerm;

// The original is copied before the term is moved away. The source follows the kind, which later
// decides the meeting section of an origin made for the term. A score of 95 is high enough to be
// learned; the last test uses 50 for one that is not.
ScoredTerm strong_term(std::string term, memory::MemoryEntryKind kind = memory::MemoryEntryKind::Term) {
  ScoredTerm out;
  out.original = term;
  out.term = std::move(term);
  out.kind = kind;
  out.source = kind == memory::MemoryEntryKind::Name ? memory::MemorySource::Speaker : memory::MemorySource::Terminology;
  out.score = 95;
  return out;
}

class LearnMeetingVocabularyTest : public sessions::MeetingStoreTest {
 protected:
  // The transcript has to be stored before a selection is written, because the fingerprint is
  // computed from the lines loaded back from disk.
  LearnMeetingVocabularyTest() {
    make_meeting("m1", storage::SessionState::Completed);
    lines = {line("l1", "Ada set up Kafka", "Ada")};
    write_realtime_transcript("m1", lines);
    // Account and folder are set on the shared context, so the learn step writes into the
    // temporary directory.
    context->account = kUser;
    context->memory_folder = memory_dir.path() / "default";
    shell.set_event_observer([this](const shell::EmittedEvent& event) { events.push_back(event); });
  }
  // By default the fingerprint is that of the stored transcript, so the selection counts as
  // current. A test passes its own evidence to make it stale.
  void write_selection(const std::vector<ScoredTerm>& terms, std::optional<std::string> evidence = std::nullopt) {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    ASSERT_TRUE(state) << state.error().message();
    const std::string fingerprint = evidence.value_or(memory::transcript_evidence_fingerprint(state->lines, {}));
    write(data("m1") / "vocabulary_selection.json", memory::selection_to_text({fingerprint, "p", terms}));
  }
  void learn(std::optional<storage::BatchAttemptRef> attempt = std::nullopt) {
    // Pinned to the account, as a finish's root is.
    const auto pinned = storage::StorageRoot::account(kUser, account_folder(kUser));
    learn_meeting_vocabulary(host::AppHandle{&shell, nullptr}, pinned, "m1", attempt, context);
  }
  std::string vocabulary() const { return testing::read_file(*context->memory_folder / "vocabulary.md"); }

  std::vector<storage::TranscriptLine> lines;
  testing::TempDir memory_dir;
  std::shared_ptr<memory::MemoryJobContext> context = std::make_shared<memory::MemoryJobContext>();
  shell::HeadlessShell shell;
  std::vector<shell::EmittedEvent> events;
  testing::LogCapture log;
};

TEST_F(LearnMeetingVocabularyTest, StrongTermsAreLearnedWithANoticeAndTheEvent) {
  ScoredTerm kafka = strong_term("Kafka");
  // Kafka brings its own provenance and the name below brings none, so one run covers both the
  // origin that is kept and the one that is made.
  kafka.provenance = memory::MemoryProvenance{
      memory::MemoryOrigin{memory::MemoryActor::Quorvil,
                           memory::MeetingLocation{"m1", memory::MeetingSection::Transcript, std::nullopt}, 1,
                           std::nullopt},
      std::nullopt, std::string("Ada set up Kafka"), std::nullopt, {}};
  write_selection({kafka, strong_term("Ada Lovelace", memory::MemoryEntryKind::Name)});
  learn();
  const std::string text = vocabulary();
  // Names come before terms in the file, although Kafka is first in the selection.
  EXPECT_NE(text.find("## Names\n\n- Ada Lovelace\n## Terms\n- Kafka\n"), std::string::npos) << text;
  auto loaded = memory::load_memory(*context->memory_folder);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->state.notice);
  EXPECT_EQ(loaded->state.notice->session_id, "m1");
  const auto& origin = loaded->state.observed.at("Kafka").provenance->added;
  EXPECT_EQ(origin.actor, memory::MemoryActor::Quorvil);
  // The selection held no title; the stored origin has that of the meeting.
  EXPECT_EQ(origin.meeting_title, "Meeting m1");
  // Without provenance: an origin made now, its section following the source.
  EXPECT_EQ(loaded->state.observed.at("Ada Lovelace").provenance->added.actor, memory::MemoryActor::Quorvil);
  // A name made by strong_term has the source Speaker, so its new origin points to the speaker
  // section.
  EXPECT_EQ(loaded->state.observed.at("Ada Lovelace").provenance->added.location,
            memory::OriginLocation(memory::MeetingLocation{"m1", memory::MeetingSection::Speaker, std::nullopt}));
  // Two terms were learned in one merge, and that gives one event, not one per term.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "memory:updated");
  EXPECT_EQ(events[0].payload.dump(), R"({"accountId":7})");
}

TEST_F(LearnMeetingVocabularyTest, StaleOrMissingSelectionsLearnNothing) {
  // At this point there is no selection file at all; the next call finds one whose evidence does
  // not match the transcript.
  learn();
  write_selection({strong_term("Kafka")}, std::string(64, '0'));
  learn();
  // Not even the memory folder is created when there is nothing to learn.
  EXPECT_FALSE(std::filesystem::exists(*context->memory_folder));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(log.count("Unscored vocabulary was not learned"), 0u);

  // This is valid JSON but not a selection, so unlike the two cases before it is reported in the
  // log.
  write(data("m1") / "vocabulary_selection.json", "[]");
  learn();
  EXPECT_EQ(log.count("Unscored vocabulary was not learned error=Invalid vocabulary selection"), 1u);
}

TEST_F(LearnMeetingVocabularyTest, AnotherAccountOrABrokenMemoryIsReportedAndNotTouched) {
  write_selection({strong_term("Kafka")});
  // The root stays pinned to the fixture's account while the active one changes, so the learn step
  // stops before it touches the memory.
  storage::set_active_account_scope(8);
  learn();
  EXPECT_EQ(log.count("Vocabulary collection was skipped error=memory:account_changed"), 1u);
  EXPECT_FALSE(std::filesystem::exists(*context->memory_folder));
  // The account is put back so that the second half fails because of the memory file alone.
  storage::set_active_account_scope(kUser);

  std::filesystem::create_directories(*context->memory_folder);
  // A heading other than the known ones makes the memory malformed. The file must then stay
  // exactly as it is, since a rewrite would lose what could not be read.
  testing::write_file(*context->memory_folder / "vocabulary.md", "## Places\n");
  learn();
  EXPECT_EQ(log.count("Vocabulary collection was skipped error=memory:malformed"), 1u);
  EXPECT_EQ(vocabulary(), "## Places\n");
  EXPECT_TRUE(events.empty());
}

TEST_F(LearnMeetingVocabularyTest, ExtraSavedTermsWithAliasesAndAnEmptyList) {
  ScoredTerm saved = strong_term("Redis");
  saved.previously_saved = true;
  // An already saved term is worth learning again only if it brings something new, here the alias
  // "Reddis" with its quote. Postgres is saved too but has no alias, so it is left out.
  saved.provenance = memory::MemoryProvenance{
      memory::MemoryOrigin{memory::MemoryActor::Quorvil,
                           memory::MeetingLocation{"m1", memory::MeetingSection::Transcript, std::nullopt}, 1,
                           std::nullopt},
      std::nullopt, std::nullopt, std::nullopt, {{"Reddis", "we run reddis"}}};
  ScoredTerm plain_saved = strong_term("Postgres");
  plain_saved.previously_saved = true;
  write_selection({saved, plain_saved});
  learn();
  EXPECT_NE(vocabulary().find("- Redis\n"), std::string::npos);
  EXPECT_EQ(vocabulary().find("Postgres"), std::string::npos);

  // The first call already emitted an event; without clearing it the check at the end would count
  // it.
  events.clear();
  ScoredTerm weak = strong_term("Weak");
  weak.score = 50;
  write_selection({weak});
  learn();
  EXPECT_TRUE(events.empty());  // the empty list reaches the merge, no event follows
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
