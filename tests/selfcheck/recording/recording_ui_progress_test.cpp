/*
 * Exercises the shared recording UI state and the progress file written from it. A test installs a
 * state, changes it through the update or failure calls, and has the writer put the current state
 * into the temporary folder. The state is reached through free functions and outlives a test, so
 * the fixture clears it on both sides. Writing is throttled, which is why several tests change the
 * phase before they write again.
 */
#include "selfcheck/recording/recording_ui_progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/json.h"
#include "support/golden_text.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;

class RecordingUiProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { sealed_case::clear_recording_ui_state(); }
  void TearDown() override { sealed_case::clear_recording_ui_state(); }
  fs::path progress() const { return dir / std::string(kRecordingUiProgressFile); }
  std::string write() {
    auto written = write_recording_ui_progress();
    return written ? "ok" : written.error().message;
  }
  void set_phase(const std::string& phase) {
    sealed_case::update_recording_ui_state([&](sealed_case::RecordingUiCaseState& state) { state.report.phase = phase; });
  }

  testing::TempDir dir;
};

TEST_F(RecordingUiProgressTest, BeforeTheInstallNothingIsReadOrWrittenAndASecondInstallIsRefused) {
  EXPECT_FALSE(sealed_case::recording_ui_state());
  // The callback must not run when no state is installed; if it does, it fails the test itself.
  EXPECT_FALSE(sealed_case::update_recording_ui_state([](auto&) { ADD_FAILURE() << "changed a missing record"; }));
  sealed_case::record_recording_ui_failure("recording_ui_action_failed");
  // With no state there is nothing to write, and that counts as success, so the missing file is
  // what shows that nothing happened.
  EXPECT_EQ(write(), "ok");
  EXPECT_FALSE(fs::exists(progress()));
  ASSERT_TRUE(sealed_case::install_recording_ui_state(sealed_case::initial_recording_ui_case(dir.path(), 7, false, false)));
  EXPECT_FALSE(sealed_case::install_recording_ui_state(sealed_case::initial_recording_ui_case(dir.path(), 8, false, true)));
  // Still account 7 and not 8: the refused install left the first state in place.
  EXPECT_EQ(sealed_case::recording_ui_state()->account, 7u);
}

TEST_F(RecordingUiProgressTest, TheDefaultCasesProgressLeavesTheSourceKeysOutAndMatchesItsReviewedForm) {
  ASSERT_TRUE(sealed_case::install_recording_ui_state(sealed_case::initial_recording_ui_case(dir.path(), 7, false, false)));
  ASSERT_EQ(write(), "ok");
  const std::string text = testing::read_file(progress());
  EXPECT_EQ(text, testing::golden_text("selfcheck/recording-ui-progress.json", text));
  const auto document = core::Json::parse(text);
  EXPECT_EQ(document.size(), 8u);
  EXPECT_FALSE(document["report"].contains("captureSource"));
  EXPECT_TRUE(document["latestSnapshot"].is_null());
}

TEST_F(RecordingUiProgressTest, TheSystemCaseCarriesItsSourceKeysFromTheStart) {
  // The document is built straight from a state value, so nothing needs to be installed or written
  // here.
  const auto state = sealed_case::initial_recording_ui_case(dir.path(), 7, false, true);
  const auto report = core::Json::parse(recording_ui_progress_document(state))["report"];
  EXPECT_EQ(report["captureSource"], "system");
  EXPECT_EQ(report["sourceMatches"], false);
  EXPECT_EQ(report["settingsRestored"], false);
}

TEST_F(RecordingUiProgressTest, AnUnchangedStepAndPhaseIsWrittenOnceWithinTwoSecondsAndAChangedPhaseAtOnce) {
  ASSERT_TRUE(sealed_case::install_recording_ui_state(sealed_case::initial_recording_ui_case(dir.path(), 7, false, false)));
  ASSERT_EQ(write(), "ok");
  // With the file gone, a skipped write can be seen: the second call still says "ok" but the file
  // does not come back.
  fs::remove(progress());
  EXPECT_EQ(write(), "ok");
  EXPECT_FALSE(fs::exists(progress()));
  set_phase("recording_ui_mounted_ready");
  EXPECT_EQ(write(), "ok");
  EXPECT_EQ(core::Json::parse(testing::read_file(progress()))["report"]["phase"], "recording_ui_mounted_ready");
}

// Reading the state and replacing the file must act as one step. Otherwise one thread could read
// "a39", the other write "b39", and the first then put the older phase back over it.
TEST_F(RecordingUiProgressTest, WritersOnTwoThreadsEachSucceedAndLeaveTheLastStateTheyWrote) {
  ASSERT_TRUE(sealed_case::install_recording_ui_state(sealed_case::initial_recording_ui_case(dir.path(), 7, false, false)));
  auto writer = [this](std::string name, std::vector<std::string>& outcomes) {
    for (int i = 0; i < 40; ++i) {
      set_phase(name + std::to_string(i));
      outcomes.push_back(write());
    }
  };
  std::vector<std::string> first, second;
  // A thread copies its arguments, so std::ref is needed for the outcomes to reach this vector.
  // Each thread fills its own vector, and first is read only after the join.
  std::thread other(writer, "a", std::ref(first));
  writer("b", second);
  other.join();
  EXPECT_EQ(first, std::vector<std::string>(40, "ok"));
  EXPECT_EQ(second, std::vector<std::string>(40, "ok"));
  const auto phase = core::Json::parse(testing::read_file(progress()))["report"]["phase"];
  EXPECT_EQ(phase, sealed_case::recording_ui_state()->report.phase);
}

TEST_F(RecordingUiProgressTest, EachFailureCountsOnceAndATargetThatIsNoFileIsRefused) {
  auto state = sealed_case::initial_recording_ui_case(dir.path(), 7, false, false);
  // Both flags start as true, so the checks below show that a failure clears them.
  state.report.passed = true;
  state.lease = true;
  ASSERT_TRUE(sealed_case::install_recording_ui_state(state));
  sealed_case::record_recording_ui_failure("recording_ui_action_failed");
  sealed_case::record_recording_ui_failure("recording_ui_unexpected_toggle");
  const auto failed = sealed_case::recording_ui_state().value();
  EXPECT_FALSE(failed.report.passed);
  EXPECT_FALSE(failed.lease);
  // The count adds up over both failures, while the phase and the failure text keep only the
  // latest.
  EXPECT_EQ(failed.report.unexpected_actions, 2u);
  EXPECT_EQ(failed.report.phase, "recording_ui_unexpected_toggle");
  EXPECT_EQ(failed.failure, "recording_ui_unexpected_toggle");
  EXPECT_EQ(failed.notifier, 2u);

  fs::create_directory(progress());
  // Each attempt below gets a new phase, so none can be skipped as unchanged and return "ok"
  // without touching the target.
  set_phase("a");
  EXPECT_EQ(write(), "report_path_invalid");
  fs::remove(progress());
  // The link's target does not exist, and it is refused like the folder before it.
  fs::create_symlink(dir / "elsewhere", progress());
  set_phase("b");
  EXPECT_EQ(write(), "report_path_invalid");
  fs::remove(progress());
  // The target itself is free now; the folder at this other name makes the write fail, with a
  // different message.
  fs::create_directory(dir / ".recording-ui-progress.json.new");
  set_phase("c");
  EXPECT_EQ(write(), "report_write_failed");
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
