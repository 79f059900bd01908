// The whole-monitor progress file: its throttle on an injected clock and the finish that passes
// it, its members in byte order, the snapshot and the count of incognito lines with both cue words.
#include "selfcheck/whole_monitor/whole_monitor_progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "core/json.h"
#include "sealed_case/whole_monitor_case.h"
#include "support/temp_dir.h"
#include "template_commands/killed_writer.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WholeMonitorProgressBeforeTheCaseTest, WritesNothingAndSucceeds) {
  ASSERT_EQ(sealed_case::whole_monitor_case(), nullptr);
  EXPECT_TRUE(write_whole_monitor_progress());
}

// The only test of the suite that fills the process's once-cell.
TEST(WholeMonitorProgressTest, ThrottlesWritesUnlessTheCaseFailed) {
  testing::TempDir root;
  const fs::path file = root / std::string(kWholeMonitorProgressFile);
  const auto t0 = Clock::time_point(100s);
  ASSERT_TRUE(
      sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(root.path(), 1, false, false, t0)));
  // Each call: did it write?
  auto wrote_at = [&](Clock::time_point now, ProgressWrite kind = ProgressWrite::Throttled) {
    fs::remove(file);
    EXPECT_TRUE(write_whole_monitor_progress(now, kind));
    return fs::exists(file);
  };

  EXPECT_TRUE(wrote_at(t0));
  auto value = core::parse_json(testing::read_file(file));
  ASSERT_TRUE(value);
  std::vector<std::string> keys;
  for (const auto& [key, _] : value->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"incognitoPartsWithCues", "latestSnapshot", "lease", "readback", "ready",
                                             "report", "sessionBound", "step"}));
  EXPECT_TRUE((*value)["latestSnapshot"].is_null());
  EXPECT_EQ((*value)["incognitoPartsWithCues"], 0);
  EXPECT_EQ((*value)["step"], 0);
  EXPECT_EQ((*value)["report"]["phase"], "whole_monitor_preparing");
  EXPECT_EQ((*value)["sessionBound"], false);

  EXPECT_FALSE(wrote_at(t0 + 1500ms));
  EXPECT_FALSE(wrote_at(t0 + 1999ms));
  EXPECT_TRUE(wrote_at(t0 + 2s));
  EXPECT_FALSE(wrote_at(t0 + 3s));

  sealed_case::with_whole_monitor_case([](sealed_case::WholeMonitorCaseState& state) {
    state.incognito_speech_started_ms = 5000;
    state.live_lines = {
        {"before", {4999, true}}, {"at", {5000, true}}, {"after", {7000, true}}, {"plain", {8000, false}}};
    state.latest_snapshot = sealed_case::WholeMonitorSnapshot{.ai_checked = true, .manual_count = 2};
    state.session_id = "meeting-1";
    state.case_step = 6;
    state.mounted_ready = state.sealed_case_open = true;
  });
  EXPECT_TRUE(wrote_at(t0 + 4s));
  value = core::parse_json(testing::read_file(file));
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["incognitoPartsWithCues"], 2);
  EXPECT_EQ((*value)["step"], 6);
  EXPECT_EQ((*value)["sessionBound"], true);
  EXPECT_EQ((*value)["ready"], true);
  EXPECT_EQ((*value)["lease"], true);
  EXPECT_EQ((*value)["latestSnapshot"].dump(),
            R"({"aiChecked":true,"errorVisible":false,"imageMatches":false,"imageRendered":false,"manualCount":2,)"
            R"("recordingControls":false,"startReady":false,"summaryVisible":false,"transcriptVisible":false})");

  // The run's finish inside the throttle's window: its state is the file's last word.
  sealed_case::with_whole_monitor_case([](sealed_case::WholeMonitorCaseState& state) {
    state.report.phase = "complete";
    state.report.passed = true;
  });
  EXPECT_FALSE(wrote_at(t0 + 4010ms));
  EXPECT_TRUE(wrote_at(t0 + 4020ms, ProgressWrite::Final));
  value = core::parse_json(testing::read_file(file));
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["report"]["phase"], "complete");
  EXPECT_EQ((*value)["report"]["passed"], true);
  EXPECT_FALSE(wrote_at(t0 + 5s));

  sealed_case::with_whole_monitor_case([](sealed_case::WholeMonitorCaseState& state) {
    sealed_case::record_whole_monitor_failure(state, "whole_monitor_action_rejected");
  });
  EXPECT_TRUE(wrote_at(t0 + 4100ms));
  EXPECT_TRUE(wrote_at(t0 + 4100ms));
  value = core::parse_json(testing::read_file(file));
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["report"]["phase"], "whole_monitor_action_rejected");
  EXPECT_EQ((*value)["lease"], false);
}

// A writer killed at any moment of a rewrite leaves the file whole: the old one or the new one.
TEST(WholeMonitorProgressKillTest, AKilledRewriteLeavesAFileThatParses) {
  testing::TempDir root;
  const fs::path file = root / std::string(kWholeMonitorProgressFile);
  const fs::path temporary = root / ("." + std::string(kWholeMonitorProgressFile) + ".new");
  ASSERT_TRUE(
      sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(root.path(), 1, false, false)));
  // A failed case writes at every call.
  sealed_case::with_whole_monitor_case([](sealed_case::WholeMonitorCaseState& state) {
    sealed_case::record_whole_monitor_failure(state, "whole_monitor_cancelled");
  });
  ASSERT_TRUE(write_whole_monitor_progress());
  std::mt19937 random(127);
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(template_commands::kill_amid_writes(random, true, [](bool) { (void)write_whole_monitor_progress(); }));
    auto value = core::parse_json(testing::read_file(file));
    ASSERT_TRUE(value) << round;
    EXPECT_EQ((*value)["report"]["phase"], "whole_monitor_cancelled") << round;
    // The temporary file of a killed write is the next write's to replace.
    ASSERT_TRUE(write_whole_monitor_progress()) << round;
    EXPECT_FALSE(fs::exists(temporary)) << round;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
