// A process killed at any moment while it publishes term corrections with their memory change
// leaves every file of the meeting whole and a memory that the next read repairs.
// QUORVIL_VOCABULARY_PUBLICATION_KILLS sets the number of kills (100 for the full loop;
// `make test` runs 20).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "support/child_output.h"
#include "vocabulary_commands/killed_correction_meeting.h"
#include "vocabulary_commands/memory_test_files.h"
#include "vocabulary_commands/vocabulary_publication.h"

namespace quorvil::vocabulary_commands {
namespace {

int publication_kills() {
  const char* text = std::getenv("QUORVIL_VOCABULARY_PUBLICATION_KILLS");
  return text ? std::atoi(text) : 20;
}

class VocabularyPublicationKillTest : public correction_fixture::KilledCorrectionMeeting {
 protected:
  // One spelling, then the other, each with the memory's entry respelled; a byte after each.
  [[noreturn]] void publish_forever(int progress) {
    for (int step = 0;; ++step) {
      const std::string from = step % 2 ? "Acme" : "Akme";
      const std::string to = step % 2 ? "Akme" : "Acme";
      const std::string revision = memory_test_files::memory_revision_on_disk(kUser);
      auto replacements = run({{"m1", from, to, {from}}});
      if (replacements) {
        auto edits = meeting_vocabulary::parse_vocabulary_edits(*content(*replacements, "data/vocabulary_edits.json"));
        memory::UpsertRequest upsert{revision, {from}, to, memory::MemoryEntryKind::Term, memory::memory_panel_origin(),
                                     std::nullopt, std::nullopt};
        (void)publish_vocabulary_change(root(), {kUser, revision, upsert, "m1", *edits, *replacements, true});
      }
      if (::write(progress, "x", 1) != 1) ::_exit(1);
    }
  }
};

TEST_F(VocabularyPublicationKillTest, AKilledPublicationLeavesEveryFileWholeAndTheMemoryRepairable) {
  ASSERT_NO_FATAL_FAILURE(prepare_for_kills());
  std::mt19937 random(2205);
  for (int round = 0; round < publication_kills(); ++round) {
    ASSERT_TRUE(testing::kill_forked_after_steps(static_cast<int>(random() % 3),
                                                 [&](int progress) { publish_forever(progress); }));

    ASSERT_NO_FATAL_FAILURE(expect_whole_after_kill(round));
  }
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
