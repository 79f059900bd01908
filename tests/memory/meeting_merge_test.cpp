/*
 * Merges scored terms of a meeting into a memory folder and checks both files it keeps there. The
 * bullets live in vocabulary.md, while state.json holds the records behind them, the additions
 * counted per meeting, the undo step, the suppressed spellings and the notice for the user. A
 * merge that adds nothing is still a success and returns an empty notice, so the tests tell
 * "nothing to do" from a failure by checking the result first and its content second. Several
 * tests merge more than once into the same folder, and their later expectations rest on what the
 * earlier merges left behind.
 */
#include "memory/meeting_merge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// Shaped like a term learned from a transcript. The session in its provenance is what the merge
// counts additions under and what the notice reports.
MemoryEntry from_meeting(std::string term, std::string session = "s1", std::vector<std::string> aliases = {},
                         MemoryEntryKind kind = MemoryEntryKind::Term) {
  MemoryProvenance provenance{
      MemoryOrigin{MemoryActor::Quorvil, MeetingLocation{std::move(session), MeetingSection::Transcript, std::nullopt},
                   7, std::nullopt},
      std::nullopt, std::nullopt, std::nullopt, {}};
  // Each alias needs a quote; this one simply contains it.
  for (auto& alias : aliases) provenance.aliases.push_back({alias, "said " + alias});
  return MemoryEntry{std::move(term), kind, MemorySource::Terminology, std::move(provenance)};
}

class MeetingMergeTest : public ::testing::Test {
 protected:
  fs::path folder() const { return m_dir.path() / "default"; }
  std::string file(std::string_view name) const { return testing::read_file(folder() / name); }
  // The change id stays the same whatever sessions the entries name, so expectations about
  // sessions rest on the entries' provenance.
  MemoryResult<std::optional<AdditionNotice>> merge(const std::vector<MemoryEntry>& entries) {
    return merge_meeting_vocabulary(folder(), "session:s1:scored:abc", entries);
  }
  // A memory of `count` terminology terms "t0".."t<count-1>", committed as learning would.
  void fill(std::size_t count) {
    auto loaded = load_memory(folder());
    std::vector<MemoryEntry> entries;
    State state = loaded->state;
    for (std::size_t i = 0; i < count; ++i) {
      // The session "old" keeps these terms out of the count for "s1".
      entries.push_back(from_meeting("t" + std::to_string(i), "old"));
      // The record goes into the state beside the bullet, so the term keeps its learned source and
      // provenance.
      state.observed[entries.back().term] = entries.back();
    }
    // ASSERT returns from this helper only; the calling test would carry on with an unfilled
    // memory.
    ASSERT_TRUE(commit_memory_change(folder(), *loaded, insert_entry_bullets(kVocabularyTemplate, entries), state));
  }
  testing::TempDir m_dir;
};

TEST_F(MeetingMergeTest, TwelveTermsGiveTenAndARerunWritesNothing) {
  std::vector<MemoryEntry> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(from_meeting("Term" + std::to_string(i)));
  auto notice = merge(twelve);
  ASSERT_TRUE(notice && *notice);
  // Ten is the most one meeting may add, and the first ten in input order are taken.
  EXPECT_EQ((*notice)->terms.size(), 10u);
  EXPECT_EQ((*notice)->session_id, "s1");
  // The notice id is derived from the change id and the added terms, joined by line breaks, so the
  // same change gives the same id.
  EXPECT_EQ((*notice)->id, vocabulary_revision(std::string("session:s1:scored:abc:Term0\nTerm1\nTerm2\nTerm3\nTerm4\n"
                                                           "Term5\nTerm6\nTerm7\nTerm8\nTerm9")));
  auto loaded = load_memory(folder());
  EXPECT_EQ(loaded->entries.size(), 10u);
  EXPECT_EQ(loaded->state.meeting_additions.at("s1"), 10u);
  // Undoing the merge would suppress every added term, so that the next merge doesn't bring them
  // straight back.
  EXPECT_EQ(loaded->state.undo->suppress_on_undo.size(), 10u);
  EXPECT_TRUE(file("vocabulary.md").starts_with(kVocabularyTemplate));  // the template with the bullets

  const std::string state_before = file("state.json");
  const std::string text_before = file("vocabulary.md");
  auto again = merge(twelve);
  ASSERT_TRUE(again);
  // Term10 and Term11 are still unknown to the memory, but the count for s1 already stands at ten,
  // so the rerun has nothing to add.
  EXPECT_EQ(*again, std::nullopt);
  EXPECT_EQ(file("state.json"), state_before);
  EXPECT_EQ(file("vocabulary.md"), text_before);
}

TEST_F(MeetingMergeTest, AFullMemoryTakesOnlyAReplacingTerm) {
  fill(100);
  // A full memory passes over a new term quietly, without an error.
  auto skipped = merge({from_meeting("Fresh")});
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, std::nullopt);
  // The aliases name two remembered terms, which this entry takes the place of, so room is made
  // before it is added.
  auto replacing = merge({from_meeting("Merged", "s1", {"t1", "t2"})});
  ASSERT_TRUE(replacing && *replacing);
  // Read straight from the state, ahead of load_memory: loading changes this counter.
  EXPECT_EQ(read_memory_state(folder())->meeting_additions.at("s1"), 0u);
  auto loaded = load_memory(folder());
  // 100 entries, less t1 and t2, plus "Merged".
  EXPECT_EQ(loaded->entries.size(), 99u);
  EXPECT_FALSE(loaded->state.observed.contains("t1"));
  EXPECT_TRUE(loaded->state.observed.contains("Merged"));
  // The merge creates the counter without counting a replacing term; the next load counts the
  // entry the meeting left in the file.
  EXPECT_EQ(read_memory_state(folder())->meeting_additions.at("s1"), 1u);
}

TEST_F(MeetingMergeTest, SuppressedAndKnownTermsAreNotAdded) {
  ASSERT_TRUE(merge({from_meeting("Kafka", "s1", {"Kafca"})}));
  ASSERT_TRUE(undo_last_memory_change(folder()));  // suppresses Kafka
  auto again = merge({from_meeting("Kafka")});
  ASSERT_TRUE(again);
  // The suppression left by the undo outlasts the merge that learned the term.
  EXPECT_EQ(*again, std::nullopt);
  EXPECT_TRUE(load_memory(folder())->entries.empty());

  ASSERT_TRUE(merge({from_meeting("Redis", "s1", {"Reddis"})}));
  // It comes from another session, so the count for s1 can't be what keeps it out.
  auto alias = merge({from_meeting("Reddis", "s3")});  // the alias of an entry
  ASSERT_TRUE(alias);
  EXPECT_EQ(*alias, std::nullopt);
}

TEST_F(MeetingMergeTest, AnAliasOnlyMergeKeepsTheBulletsAndClearsTheNotice) {
  ASSERT_TRUE(merge({from_meeting("Redis")}));
  // Makes sure there is a notice for the next merge to clear.
  ASSERT_TRUE(load_memory(folder())->state.notice);
  const std::string text = file("vocabulary.md");
  // Of the six aliases "Redis" is skipped as the term itself, the next four fill the limit and
  // "Rdis" is left over.
  auto merged = merge({from_meeting("Redis", "s2", {"Reddis", "Redis", "Rediss", "Redys", "Reds", "Rdis"})});
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, std::nullopt);
  // Aliases are kept in the state alone, so the bullets don't change.
  EXPECT_EQ(file("vocabulary.md"), text);
  auto loaded = load_memory(folder());
  EXPECT_EQ(loaded->state.notice, std::nullopt);
  const auto& aliases = loaded->state.observed.at("Redis").provenance->aliases;
  ASSERT_EQ(aliases.size(), 4u);
  EXPECT_EQ(aliases[0].term, "Reddis");
  EXPECT_EQ(aliases[3].term, "Reds");
}

TEST_F(MeetingMergeTest, TwoMeetingsGiveNoSessionAndADisabledMemoryNothing) {
  auto notice = merge({from_meeting("Alpha", "s1"), from_meeting("Beta", "s2", {}, MemoryEntryKind::Name)});
  ASSERT_TRUE(notice && *notice);
  // With entries from s1 and s2 no single session can be named, even though the change id mentions
  // s1.
  EXPECT_EQ((*notice)->session_id, std::nullopt);
  // The name is placed at the end of its own section, directly before the next heading.
  EXPECT_NE(file("vocabulary.md").find("## Names\n\n- Beta\n## Terms\n"), std::string::npos);

  State off = load_memory(folder())->state;
  off.enabled = false;
  ASSERT_TRUE(write_memory_state(folder(), off));
  // Taken after the memory was switched off, so a difference could come only from the merge.
  const std::string before = file("state.json");
  auto none = merge({from_meeting("Gamma")});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(file("state.json"), before);
}

}  // namespace
}  // namespace quorvil::memory
