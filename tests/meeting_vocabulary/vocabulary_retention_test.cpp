// A person's edit that respells a word: the meeting's drafts and term list, the remembered
// spelling the memory keeps, what learning gets, and the edits that record nothing.
#include "meeting_vocabulary/vocabulary_retention.h"

#include <gtest/gtest.h>

#include <string>

#include "meeting_vocabulary/vocabulary_edits.h"
#include "memory/memory_entry_changes.h"
#include "memory/memory_state.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "support/session_command_fixture.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::meeting_vocabulary {
namespace {

using vocabulary::SessionTermKind;

// Each test sends an edit of one to-do item through the retention step, then checks the files of
// the meeting, the memory folder and the events of the harness.
class VocabularyRetentionTest : public sessions::SessionCommandTest {
 public:
  VocabularyRetentionTest() {
    make_meeting("m1", storage::SessionState::Completed);
    write_realtime_transcript("m1", {line("l1", "Akme ships.", "Al")});
  }
  // The section and the item are fixed, so tests vary only the two texts and, in one case, the
  // session ID.
  void edit(std::string_view before, std::string_view after, std::string session = "m1") {
    publish_with_vocabulary_retention(m_harness.app(), session, memory::MeetingSection::Todo, "t1", before, after);
  }
  void remember(const std::string& term) const {
    ASSERT_TRUE(memory::insert_memory_entry(memory::memory_dir(kUser), term, memory::MemoryEntryKind::Term,
                                            memory::memory_panel_origin()));
  }
  // A missing edits file loads as the empty record and gives no drafts. A failed load marks the
  // test as failed and returns an empty list, so the error result is never dereferenced.
  std::vector<VocabularyDraft> drafts() const {
    auto edits = load_vocabulary_edits(root(), "m1");
    EXPECT_TRUE(edits);
    return edits ? edits->drafts : std::vector<VocabularyDraft>{};
  }
  // Adds the result of each comparison as 0 or 1, counting the events since the last clear.
  std::size_t memory_updates() {
    std::size_t count = 0;
    for (const auto& name : event_names()) count += name == "memory:updated";
    return count;
  }
};

TEST_F(VocabularyRetentionTest, OneRespelledWordBecomesOneDraftAndATermOfTheMeeting) {
  edit("Ask Akme about pricing", "Ask Acme about pricing");
  EXPECT_EQ(drafts(), (std::vector<VocabularyDraft>{{"Acme", "Acme", "Akme", SessionTermKind::Term, false}}));
  auto terms = vocabulary::load_session_vocabulary(root(), "m1");
  ASSERT_TRUE(terms);
  // The meeting's term runs from the old spelling to the new one and is marked as the user's own
  // edit.
  EXPECT_EQ(*terms, (std::vector<vocabulary::SessionTerm>{
                        {"Akme", "Acme", SessionTermKind::Term, vocabulary::SessionTermSource::UserEdit, false}}));
}

// A word the meeting's term list knows is keyed by its term, and a second edit of it replaces
// the first one's draft.
TEST_F(VocabularyRetentionTest, TheSameWordEditedTwiceLeavesOneDraftUnderTheMeetingsTerm) {
  write(data("m1") / "vocabulary.json",
        vocabulary::session_vocabulary_json(
            {{"Akme", "Acme", SessionTermKind::Name, vocabulary::SessionTermSource::Correction, false}}));
  edit("Ask Acme about pricing", "Ask Acmee about pricing");
  edit("Ask Acme about pricing", "Ask Acmee about pricing");
  EXPECT_EQ(drafts(), (std::vector<VocabularyDraft>{{"Acmee", "Acmee", "Acme", SessionTermKind::Term, false}}));
}

TEST_F(VocabularyRetentionTest, EditsThatAreNoRespellingRecordNothing) {
  const std::string long_text(100'001, 'a');
  // The first edit changes three words, while a later test shows that two are still accepted. The
  // second adds a word, so five words face four. The third respells one word, but in a text of
  // 100,006 characters.
  const std::pair<std::string, std::string> cases[] = {
      {"Ask Akme about Bobb and Cahl", "Ask Acme about Bob and Carl"},
      {"Ask Akme about pricing", "Ask Acme about the pricing"},
      {long_text + " Akme", long_text + " Acme"},
  };
  for (const auto& [before, after] : cases) {
    edit(before, after);
    // Only the first 40 characters are printed on failure, which keeps the long case from flooding
    // the output.
    EXPECT_FALSE(std::filesystem::exists(data("m1") / "vocabulary_edits.json")) << after.substr(0, 40);
    EXPECT_FALSE(std::filesystem::exists(data("m1") / "vocabulary.json")) << after.substr(0, 40);
  }
  // Such edits do not reach learning either, as it would announce an update.
  EXPECT_EQ(memory_updates(), 0U);
}

// Two remembered spellings respelled in one edit: with the memory on each stays as remembered and
// is announced; with it off nothing is kept there and only learning's one announcement follows.
TEST_F(VocabularyRetentionTest, TheMemoryKeepsItsSpellingOnlyWhileItIsOn) {
  for (const bool enabled : {true, false}) {
    remember("Akme");
    remember("Bobb");
    const auto folder = memory::memory_dir(kUser);
    auto state = memory::load_memory(folder);
    ASSERT_TRUE(state);
    state->state.enabled = enabled;
    // The switch is written after both terms are remembered, so the two rounds start with the same
    // vocabulary and differ only in this setting.
    ASSERT_TRUE(memory::write_memory_state(folder, state->state));
    const std::string vocabulary_before = read(folder / "vocabulary.md");
    // Clears whatever the setup announced, so the count below belongs to the edit alone.
    clear_events();

    edit("Ask Akme about Bobb", "Ask Acme about Bob");
    // With the memory on there is one announcement for each of Akme and Bobb, two in all; with it
    // off there is one for the whole edit.
    EXPECT_EQ(memory_updates(), enabled ? 2U : 1U) << enabled;
    EXPECT_EQ(read(folder / "vocabulary.md"), vocabulary_before) << enabled;
    EXPECT_EQ(drafts().size(), 2U) << enabled;
    // The second round needs a clean start: drafts or terms left from the first would hide whether
    // the edit recorded its own.
    std::filesystem::remove_all(folder);
    std::filesystem::remove(data("m1") / "vocabulary_edits.json");
    std::filesystem::remove(data("m1") / "vocabulary.json");
  }
}

// Recording for the meeting and learning are separate steps, so failing to store the drafts must
// not stop the second. The memory was empty before, which makes Acme, the new spelling, its single
// entry.
TEST_F(VocabularyRetentionTest, AnInvalidMeetingIdOnlyWarnsAndLearningStillRuns) {
  edit("Ask Akme about pricing", "Ask Acme about pricing", "../m1");
  EXPECT_FALSE(std::filesystem::exists(data("m1") / "vocabulary_edits.json"));
  auto memory = memory::load_memory(memory::memory_dir(kUser));
  ASSERT_TRUE(memory);
  ASSERT_EQ(memory->entries.size(), 1U);
  EXPECT_EQ(memory->entries[0].term, "Acme");
  EXPECT_EQ(memory_updates(), 1U);
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
