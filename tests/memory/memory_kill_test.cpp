// A process killed at any moment of a memory change leaves files the next load repairs: each
// file whole, no pending record after the load, and every hand edit made before the change
// began still in vocabulary.md. QUORVIL_MEMORY_KILLS sets the number of kills (200 for the
// full loop; `make test` runs a short one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "memory/meeting_merge.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "support/child_output.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

int kill_rounds() {
  const char* text = std::getenv("QUORVIL_MEMORY_KILLS");
  return text ? std::atoi(text) : 12;
}

MemoryEntry learned_term(int round, int step) {
  const std::string session = "k" + std::to_string(round) + "-" + std::to_string(step);
  return MemoryEntry{"Term " + session, MemoryEntryKind::Term, MemorySource::Terminology,
                     MemoryProvenance{MemoryOrigin{MemoryActor::Quorvil,
                                                   MeetingLocation{session, MeetingSection::Transcript, std::nullopt},
                                                   1, std::nullopt},
                                      std::nullopt, std::nullopt, std::nullopt, {}}};
}

// Merges, hand-edit reconciliations and undos until killed; one byte on `progress` after each.
[[noreturn]] void change_memory_forever(const fs::path& folder, int round, int progress) {
  for (int step = 0;; ++step) {
    switch (step % 3) {
      case 0:
        (void)merge_meeting_vocabulary(folder, "session:k:scored:" + std::to_string(step), {learned_term(round, step)});
        break;
      case 1: {
        // The user removes the term learned just before; the load reconciles it.
        auto text = read_vocabulary_file(folder);
        if (text && *text) {
          (void)replace_memory_file(folder / kVocabularyFileName,
                                    rewrite_entry_bullets(**text, learned_term(round, step - 1).term, std::nullopt));
        }
        (void)load_memory(folder);
        break;
      }
      default:
        (void)undo_last_memory_change(folder);
        break;
    }
    if (::write(progress, "x", 1) != 1) ::_exit(1);
  }
}

TEST(MemoryKillTest, KilledChangesAreRepairedAndKeepHandEdits) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "memory" / "default";
  std::mt19937 random(7301);
  std::vector<std::string> hand_terms;
  for (int round = 0; round < kill_rounds(); ++round) {
    // A hand edit before the child begins: a name added in an editor.
    auto before = read_vocabulary_file(folder);
    ASSERT_TRUE(before);
    hand_terms.push_back("Hand " + std::to_string(round));
    const std::string edited = insert_entry_bullets(
        before->value_or(std::string(kVocabularyTemplate)),
        {MemoryEntry{hand_terms.back(), MemoryEntryKind::Name, MemorySource::Manual, std::nullopt}});
    ASSERT_TRUE(replace_memory_file(folder / kVocabularyFileName, edited));

    // Killed some way into its work: after 0 to 4 finished operations.
    ASSERT_TRUE(testing::kill_forked_after_steps(static_cast<int>(random() % 5), [&](int progress) {
      change_memory_forever(folder, round, progress);
    }));

    auto loaded = load_memory(folder);
    ASSERT_TRUE(loaded) << "round " << round << ": " << memory_issue_spelling(loaded.error());
    EXPECT_EQ(loaded->state.pending, std::nullopt);
    EXPECT_EQ(read_memory_state(folder)->pending, std::nullopt);
    ASSERT_TRUE(loaded->text);
    for (const auto& term : hand_terms)
      ASSERT_NE(loaded->text->find("- " + term + "\n"), std::string::npos) << "round " << round << " lost " << term;
    if (fs::exists(folder / kPreviousVocabularyFileName)) {
      EXPECT_TRUE(parse_vocabulary(testing::read_file(folder / kPreviousVocabularyFileName))) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace quorvil::memory
