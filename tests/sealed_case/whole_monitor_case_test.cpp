// The whole-monitor case's record: the test of its check mode, its installation, its closing,
// the stored proof and the first-failure rule.
#include "sealed_case/whole_monitor_case.h"

#include <gtest/gtest.h>

#include "sealed_case/ui_check_case.h"

namespace quorvil::sealed_case {
namespace {

TEST(WholeMonitorCaseTest, TheInstalledValuesOfEachRun) {
  const auto first = new_whole_monitor_case("/root", -3, false, false);
  EXPECT_EQ(first.report.phase, "whole_monitor_preparing");
  EXPECT_EQ(first.case_step, 0u);
  EXPECT_EQ(first.account, -3);
  EXPECT_FALSE(first.sealed_case_open || first.mounted_ready || first.finished || first.failure_code);
  // The epoch is a counter reached through a pointer. It starts at 1, the base of the later
  // numbers: three failures bring it to 4, two closings to 3.
  EXPECT_EQ(first.epoch->load(), 1u);
  const auto readback = new_whole_monitor_case("/root", 1, true, true);
  // A readback does not start at step 0 like a first run but at step 9.
  EXPECT_EQ(readback.case_step, 9u);
  EXPECT_TRUE(readback.readback && readback.system_variant);
}

TEST(WholeMonitorCaseTest, TheFirstFailureStaysAndEveryOneCounts) {
  auto state = new_whole_monitor_case("/root", 1, false, false);
  state.sealed_case_open = true;
  // Set beforehand to show that a failure withdraws a verdict already given.
  state.report.passed = true;
  record_whole_monitor_failure(state, "whole_monitor_action_rejected");
  record_whole_monitor_failure(state, "whole_monitor_cancelled");
  record_whole_monitor_failure(state, "whole_monitor_action_failed");
  EXPECT_EQ(state.failure_code, "whole_monitor_action_rejected");
  EXPECT_EQ(state.report.phase, "whole_monitor_action_rejected");
  EXPECT_FALSE(state.report.passed);
  // Code and phase keep the first word, but the count follows all three calls. The epoch moves
  // with each as well, 1 + 3 = 4, even though the first failure had already closed the case.
  EXPECT_EQ(state.report.unexpected_actions, 3u);
  EXPECT_FALSE(state.sealed_case_open);
  EXPECT_EQ(state.epoch->load(), 4u);
}

TEST(WholeMonitorCaseTest, AFinalUpdatesSpeechPartsBecomeTheLiveLinesAScreenshotIsTiedTo) {
  auto state = new_whole_monitor_case("/root", 1, false, false);
  state.session_id = "meeting-1";
  const std::vector<host::SpeechPartView> parts = {{"run-1:3:speech:a", "Please remember the Crimson Valley plan", 1200},
                                                   {"run-1:3:speech:b", "on the screen", 1900}};
  // Another meeting's update is ignored, not failed: it adds no event and no line, and the failure
  // code is still unset after the next call.
  note_whole_monitor_speech_parts(state, "meeting-2", "run-1", parts);
  EXPECT_EQ(state.report.final_speech_events, 0u);
  EXPECT_TRUE(state.live_lines.empty());
  note_whole_monitor_speech_parts(state, "meeting-1", "run-1", parts);
  // Events count updates, not parts: two parts in one call make one event and two lines. The flag
  // in each line tells whether its text holds the cue words.
  EXPECT_EQ(state.report.final_speech_events, 1u);
  EXPECT_EQ(state.live_lines, (std::map<std::string, CaseLiveLine>{{"run-1:3:speech:a", {1200, true}},
                                                                   {"run-1:3:speech:b", {1900, false}}}));
  EXPECT_FALSE(state.failure_code);

  // A part of another capture run, or without its end, is unsound: the case fails once.
  for (const auto& part : {host::SpeechPartView{"run-2:4:speech:a", "x", 2000},
                           host::SpeechPartView{"run-1:4:speech:a", "x", 0}}) {
    // Works on a copy, so each unsound part meets a case that has not failed yet and still holds
    // exactly two lines.
    auto other = state;
    note_whole_monitor_speech_parts(other, "meeting-1", "run-1", {part});
    EXPECT_EQ(other.failure_code, "whole_monitor_parts_invalid") << part.id;
    EXPECT_EQ(other.live_lines.size(), 2u);
  }
  // At most 500 parts.
  for (std::size_t n = state.live_lines.size(); n < sealed_case::kSpeechPartLimit; ++n) {
    // The loop starts at the current size, 2, and each key is new, so every pass adds one line and
    // the map ends exactly at the limit.
    state.live_lines["run-1:9:" + std::to_string(n)] = {1, false};
  }
  // This part is sound in itself; only the full map can make it fail.
  note_whole_monitor_speech_parts(state, "meeting-1", "run-1", {{"run-1:10:speech:a", "x", 5}});
  EXPECT_EQ(state.failure_code, "whole_monitor_parts_invalid");
}

// The only test of the suite that fills the process's once-cell.
TEST(WholeMonitorCaseTest, OnlyAWholeMonitorCaseIsActiveAndClosingMovesTheEpochOnOnceEachTime) {
  EXPECT_FALSE(whole_monitor_check_active());
  // Before the record is installed nothing sees a case and nothing changes.
  close_whole_monitor_case();
  EXPECT_EQ(whole_monitor_case(), nullptr);
  // The callback must not run at all without a record: FAIL() would report it, and the call
  // returns false.
  EXPECT_FALSE(with_whole_monitor_case([](WholeMonitorCaseState&) { FAIL(); }));
  EXPECT_EQ(case_proof(), std::nullopt);

  // Of these numbers only 6 and 8 are whole-monitor checks. The record is cleared in each pass
  // because a second one is refused while the first stands.
  for (int which : {0, 2, 5, 6, 7, 8, 14}) {
    sealed_case::UiCheckCase record;
    record.which = which;
    ASSERT_TRUE(sealed_case::init_capture_check_state(record));
    EXPECT_EQ(whole_monitor_check_active(), which == 6 || which == 8) << which;
    sealed_case::clear_ui_check_case();
  }

  ASSERT_TRUE(install_whole_monitor_case(new_whole_monitor_case("/root", 1, false, false)));
  // The refused record leaves the first in place, which the root read below confirms.
  EXPECT_FALSE(install_whole_monitor_case(new_whole_monitor_case("/other", 2, true, true)));
  WholeMonitorCase* record = whole_monitor_case();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->state.root, "/root");
  EXPECT_EQ(case_proof(), std::nullopt);
  Proof proof;
  proof.session = "meeting-1";
  EXPECT_TRUE(with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    state.sealed_case_open = true;
    state.stored_proof = proof;
  }));
  EXPECT_EQ(case_proof(), proof);
  // A lease keeps the counter and the value it was given at.
  const auto lease_epoch = record->state.epoch;
  const std::uint64_t leased_at = lease_epoch->load();
  EXPECT_EQ(leased_at, 1u);
  close_whole_monitor_case();
  EXPECT_NE(lease_epoch->load(), leased_at);
  EXPECT_FALSE(record->state.sealed_case_open);
  // Closing a closed case still moves the epoch, from 2 to 3, so a lease given between the two
  // closings would no longer match either.
  close_whole_monitor_case();
  EXPECT_EQ(lease_epoch->load(), 3u);

  // Emptied for another record: the one taken out admits nothing and fails its leases, and
  // the cell takes a new record.
  clear_whole_monitor_case();
  EXPECT_EQ(whole_monitor_case(), nullptr);
  EXPECT_EQ(lease_epoch->load(), 4u);
  // Reads through the pointer taken before the cell was emptied. The test thus relies on the old
  // record staying alive with its fields reset, although the cell no longer hands it out.
  EXPECT_TRUE(record->state.root.empty());
  EXPECT_EQ(record->state.stored_proof, std::nullopt);
  ASSERT_TRUE(install_whole_monitor_case(new_whole_monitor_case("/other", 2, true, true)));
  EXPECT_EQ(whole_monitor_case()->state.root, "/other");
  clear_whole_monitor_case();
}

}  // namespace
}  // namespace quorvil::sealed_case
