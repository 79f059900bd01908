// A process killed at any moment while it publishes term corrections with their memory change
// leaves every file of the meeting whole and a memory that the next read repairs.
// QUORVIL_VOCABULARY_PUBLICATION_KILLS sets the number of kills (100 for the full loop;
// `make test` runs 20).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>

#include "memory/memory_entry_changes.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "support/child_output.h"
#include "todos/todo_item.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/term_correction_meeting.h"
#include "vocabulary_commands/vocabulary_publication.h"

namespace quorvil::vocabulary_commands {
namespace {

int publication_kills() {
  const char* text = std::getenv("QUORVIL_VOCABULARY_PUBLICATION_KILLS");
  return text ? std::atoi(text) : 20;
}

class VocabularyPublicationKillTest : public correction_fixture::TermCorrectionMeeting {
 protected:
  // One spelling, then the other, each with the memory's entry respelled; a byte after each.
  [[noreturn]] void publish_forever(int progress) {
    const auto folder = memory::memory_dir(kUser);
    for (int step = 0;; ++step) {
      const std::string from = step % 2 ? "Acme" : "Akme";
      const std::string to = step % 2 ? "Akme" : "Acme";
      auto text = memory::read_vocabulary_file(folder);
      const std::string revision = memory::vocabulary_revision(text ? *text : std::nullopt);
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
  add_everything();
  ASSERT_TRUE(memory::insert_memory_entry(memory::memory_dir(kUser), "Akme", memory::MemoryEntryKind::Term,
                                          memory::memory_panel_origin()));
  const std::set<std::string> transcripts = {
      "Bo: Akme ships the release.\nAl: Jon Smith asked about Akme pricing.\n",
      "Bo: Acme ships the release.\nAl: Jon Smith asked about Acme pricing.\n"};
  std::mt19937 random(2205);
  for (int round = 0; round < publication_kills(); ++round) {
    ASSERT_TRUE(testing::kill_forked_after_steps(static_cast<int>(random() % 3),
                                                 [&](int progress) { publish_forever(progress); }));

    ASSERT_TRUE(vocabulary::parse_correction_notes(read(data("m1") / "user_correction_notes.json")) ||
                !std::filesystem::exists(data("m1") / "user_correction_notes.json"))
        << "round " << round;
    ASSERT_TRUE(meeting_vocabulary::load_vocabulary_edits(root(), "m1")) << "round " << round;
    ASSERT_TRUE(vocabulary::load_session_vocabulary(root(), "m1")) << "round " << round;
    ASSERT_TRUE(todos::parse_todo_list(read(data("m1") / "todos.json"))) << "round " << round;
    if (std::filesystem::exists(folder("m1") / "transcript.md")) {
      EXPECT_TRUE(transcripts.contains(read(folder("m1") / "transcript.md")))
          << "round " << round << ": " << read(folder("m1") / "transcript.md");
    }
    auto memory = memory::load_memory(memory::memory_dir(kUser));
    ASSERT_TRUE(memory) << "round " << round;
    ASSERT_EQ(memory->entries.size(), 1U) << "round " << round;
    EXPECT_TRUE(memory->entries[0].term == "Akme" || memory->entries[0].term == "Acme") << "round " << round;
  }
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
