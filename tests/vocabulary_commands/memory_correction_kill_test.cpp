// A process killed at any moment while it applies previewed corrections leaves every file of
// the meeting whole and a memory that the next read repairs. QUORVIL_MEMORY_CORRECTION_KILLS
// sets the number of kills (tests/tools/memory-correction-kill-loop runs 100; `make test` 20).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "summary/summary_document_loader.h"
#include "support/child_output.h"
#include "vocabulary_commands/memory_correction_apply.h"
#include "vocabulary_commands/killed_correction_meeting.h"
#include "vocabulary_commands/memory_test_files.h"

namespace quorvil::vocabulary_commands {
namespace {

int memory_correction_kills() {
  const char* text = std::getenv("QUORVIL_MEMORY_CORRECTION_KILLS");
  return text ? std::atoi(text) : 20;
}

class MemoryCorrectionKillTest : public correction_fixture::KilledCorrectionMeeting {
 protected:
  // One spelling settled, then the other, each stamped and applied as the panel does; a byte
  // after each.
  [[noreturn]] void apply_forever(int progress) {
    for (int step = 0;; ++step) {
      const std::string from = step % 2 ? "Acme" : "Akme";
      const std::string to = step % 2 ? "Akme" : "Acme";
      const TermCorrectionRequest request{"m1", from, to, {from}};
      const std::string revision = memory_test_files::memory_revision_on_disk(kUser);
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
  ASSERT_NO_FATAL_FAILURE(prepare_for_kills());
  std::mt19937 random(2217);
  for (int round = 0; round < memory_correction_kills(); ++round) {
    ASSERT_TRUE(testing::kill_forked_after_steps(static_cast<int>(random() % 3),
                                                 [&](int progress) { apply_forever(progress); }));

    ASSERT_NO_FATAL_FAILURE(expect_whole_after_kill(round));
    ASSERT_TRUE(summary::load_summary_document(root(), "m1")) << "round " << round;
  }
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
