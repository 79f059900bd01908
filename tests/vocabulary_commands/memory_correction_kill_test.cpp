// A process killed at any moment while it applies previewed corrections leaves every file of
// the meeting whole and a memory that the next read repairs. QUORVIL_MEMORY_CORRECTION_KILLS
// sets the number of kills (tests/tools/memory-correction-kill-loop runs 100; `make test` 20).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>

#include "memory/memory_entry_changes.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "summary/summary_document_loader.h"
#include "support/child_output.h"
#include "todos/todo_item.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/memory_correction_apply.h"
#include "vocabulary_commands/term_correction_meeting.h"

namespace quorvil::vocabulary_commands {
namespace {

int memory_correction_kills() {
  const char* text = std::getenv("QUORVIL_MEMORY_CORRECTION_KILLS");
  return text ? std::atoi(text) : 20;
}

class MemoryCorrectionKillTest : public correction_fixture::TermCorrectionMeeting {
 protected:
  // One spelling settled, then the other, each stamped and applied as the panel does; a byte
  // after each.
  [[noreturn]] void apply_forever(int progress) {
    for (int step = 0;; ++step) {
      const std::string from = step % 2 ? "Acme" : "Akme";
      const std::string to = step % 2 ? "Akme" : "Acme";
      const TermCorrectionRequest request{"m1", from, to, {from}};
      auto text = memory::read_vocabulary_file(memory::memory_dir(kUser));
      const std::string revision = memory::vocabulary_revision(text ? *text : std::nullopt);
      auto stamp = correction_stamp(root(), request);
      auto state = speaker_evidence::load_speaker_state(root(), "m1");
      if (stamp && state) {
        if (auto transcript = transcript_state_for(root(), "m1", *state)) {
          (void)apply_term_correction_to_meeting(root(), request, *stamp, kUser, revision,
                                                 MeetingSnapshot{*state, *transcript});
        }
      }
      if (::write(progress, "x", 1) != 1) ::_exit(1);
    }
  }
};

TEST_F(MemoryCorrectionKillTest, AKilledApplyLeavesEveryFileWholeAndTheMemoryRepairable) {
  add_everything();
  ASSERT_TRUE(memory::insert_memory_entry(memory::memory_dir(kUser), "Akme", memory::MemoryEntryKind::Term,
                                          memory::memory_panel_origin()));
  const std::set<std::string> transcripts = {
      "Bo: Akme ships the release.\nAl: Jon Smith asked about Akme pricing.\n",
      "Bo: Acme ships the release.\nAl: Jon Smith asked about Acme pricing.\n"};
  std::mt19937 random(2217);
  for (int round = 0; round < memory_correction_kills(); ++round) {
    ASSERT_TRUE(testing::kill_forked_after_steps(static_cast<int>(random() % 3),
                                                 [&](int progress) { apply_forever(progress); }));

    ASSERT_TRUE(vocabulary::parse_correction_notes(read(data("m1") / "user_correction_notes.json")) ||
                !std::filesystem::exists(data("m1") / "user_correction_notes.json"))
        << "round " << round;
    ASSERT_TRUE(meeting_vocabulary::load_vocabulary_edits(root(), "m1")) << "round " << round;
    ASSERT_TRUE(vocabulary::load_session_vocabulary(root(), "m1")) << "round " << round;
    ASSERT_TRUE(todos::parse_todo_list(read(data("m1") / "todos.json"))) << "round " << round;
    ASSERT_TRUE(summary::load_summary_document(root(), "m1")) << "round " << round;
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
