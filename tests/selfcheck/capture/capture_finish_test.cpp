// The capture check's verdict and its wait for readiness, on a headless shell whose loop the
// finish ends: the exit status, the report each process writes and a second finish that does
// nothing.
#include "selfcheck/capture/capture_finish.h"

#include <gtest/gtest.h>

#include <thread>

#include "sealed_case/ui_check_state.h"
#include "selfcheck/capture/capture_check_run.h"
#include "selfcheck/capture/capture_report.h"
#include "shell/headless/headless_shell.h"
#include "sidecars/sidecar_manager.h"
#include "storage/account_scope.h"
#include "support/agent_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The finish works once until it is rearmed, and it reads the case, the check state, the held
// agent service and the active account from process-wide places. The constructor rearms it and the
// destructor empties all four, so no test inherits another's.
class CaptureFinishTest : public ::testing::Test {
 protected:
  CaptureFinishTest() { rearm_capture_finish(); }
  ~CaptureFinishTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::install_ui_check_state(std::nullopt);
    hold_owned_agent_service(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
  }

  // Sets the three readiness flags together. The installation is refused while another case
  // stands, so a test that installs twice has to clear the first one itself.
  void install(std::string_view word, bool ready) {
    auto record = parse_capture_case(word, root.path());
    ASSERT_TRUE(record);
    record->private_webview = record->auth_restored = record->resources_contained = ready;
    ASSERT_TRUE(sealed_case::init_capture_check_state(*record));
  }

  // Runs `task` while the shell's loop runs; the status the loop ended with.
  int on_shell(const std::function<core::Task<void>(host::AppHandle)>& task) {
    shell::HeadlessShell shell;
    int status = -1;
    // The loop blocks its thread until the finish ends it, so it has to run beside the task. The
    // join comes before status is read; a task that never ended the loop would leave the join
    // waiting.
    std::thread loop([&] { status = shell.run([](const shell::RunEvent&) {}); });
    testing::run(task(host::AppHandle{&shell, nullptr}), 60s);
    loop.join();
    return status;
  }

  int finish(std::string phase, bool passed, std::optional<core::Json> result = std::nullopt) {
    return on_shell([&](host::AppHandle app) { return finish_capture_check(app, phase, passed, result); });
  }

  core::Json report(std::string_view file = kCaptureReportFile) {
    return core::Json::parse(testing::read_file(root / std::string(file)));
  }

  testing::TempDir root{testing::memory_backed_parent()};
};

TEST_F(CaptureFinishTest, APassingCaseWithEveryFlagCompletesOnceAndASecondFinishDoesNothing) {
  install("recording-mix", true);
  // The phase passed in is the one for a failure. With the verdict and every flag true it is
  // replaced by "complete", and the loop ends with 0.
  EXPECT_EQ(finish("capture_contract_failed", true, core::Json{{"passed", true}}), 0);
  EXPECT_EQ(report()["phase"], "complete");
  EXPECT_EQ(report()["passed"], true);
  // No agent service is held here, and having nothing to stop counts as stopped.
  EXPECT_EQ(report()["sidecarStopped"], true);
  EXPECT_EQ(report()["result"], (core::Json{{"passed", true}}));

  // With the report removed, any writing by the second finish would be visible as a new file.
  fs::remove(root / "capture-report.json");
  shell::HeadlessShell shell;
  testing::run(finish_capture_check(host::AppHandle{&shell, nullptr}, "ui_deadline", false, std::nullopt));
  EXPECT_FALSE(fs::exists(root / "capture-report.json"));
}

TEST_F(CaptureFinishTest, AFlagOrTheCasesVerdictOrAServerLeftRunningFailsWithTheGivenPhase) {
  struct Case {
    std::string name;
    bool contained;
    bool passed;
    bool server_left;
  };
  // Each row spoils exactly one condition and leaves the others good, so any one of them is enough
  // for status 1 and the given phase.
  for (const auto& c : {Case{"resources not contained", false, true, false}, Case{"case failed", true, false, false},
                        Case{"agent server not stopped", true, true, true}}) {
    SCOPED_TRACE(c.name);
    // The constructor rearms only once per test, so each row has to drop the old case and rearm
    // the finish itself.
    sealed_case::clear_ui_check_case();
    rearm_capture_finish();
    install("recording-system", true);
    sealed_case::update_ui_check_case([&](sealed_case::UiCheckCase& r) { r.resources_contained = c.contained; });
    if (c.server_left) {
      // A server its manager never had: the stop cannot have stopped it.
      auto service = testing::agent_service_at("http://127.0.0.1:9");
      service.sidecar_manager = std::make_shared<sidecars::SidecarManager>();
      hold_owned_agent_service(service);
    }
    EXPECT_EQ(finish("capture_contract_failed", c.passed), 1);
    EXPECT_EQ(report()["phase"], "capture_contract_failed");
    EXPECT_EQ(report()["passed"], false);
    // Only the third row reports the sidecar as not stopped; the other two fail while their stop
    // still counts as done.
    EXPECT_EQ(report()["sidecarStopped"], !c.server_left);
    hold_owned_agent_service(std::nullopt);
  }
}

TEST_F(CaptureFinishTest, TheReadbackWritesItsOwnReportAndLeavesTheFirstRunsUntouched) {
  // Not JSON on purpose: any rewriting of the first run's file would change these bytes.
  testing::write_file(root / "capture-report.json", "first run");
  install("recording-mix-readback", true);
  EXPECT_EQ(finish("capture_contract_failed", true), 0);
  EXPECT_EQ(testing::read_file(root / "capture-report.json"), "first run");
  EXPECT_EQ(report(kCaptureReadbackFile)["readback"], true);
  EXPECT_EQ(report(kCaptureReadbackFile)["phase"], "complete");
}

TEST_F(CaptureFinishTest, WithoutTheCheckStateTheRunEndsAtOnce) {
  // The case is installed and ready but no check state is, so the end can't come from a missing
  // flag.
  install("recording-mix", true);
  EXPECT_EQ(on_shell([](host::AppHandle app) { return run_capture_check(app); }), 1);
  EXPECT_EQ(report()["phase"], "capture_state_missing");
}

TEST_F(CaptureFinishTest, TheReadinessWaitRewritesTheReportWithEachLookUntilItsDeadline) {
  install("recording-mix", false);
  sealed_case::UiCheckState state;
  state.data_root = root.path();
  sealed_case::install_ui_check_state(state);
  storage::set_active_account_scope(5);
  // A clock that moves 200 ms at each reading; the account changes after its first look.
  auto now = std::make_shared<Clock::time_point>(Clock::now());
  // Clock and count are held by shared pointers because the lambda is copied into the plan: every
  // copy moves the same clock, and the test can read the count afterwards.
  auto readings = std::make_shared<int>(0);
  CaptureCheckPlan plan;
  // No real pause between looks, so time passes only through the clock below. Its 600 steps of 200
  // ms stand for 120 s of waiting, yet the test ends quickly.
  plan.poll = 0ms;
  plan.now = [now, readings] {
    // The first reading sets the deadline. The switch to account 6 happens within the second, when
    // account 5 has already been recorded.
    if (++*readings == 2) storage::set_active_account_scope(6);
    *now += 200ms;
    return *now;
  };
  EXPECT_EQ(on_shell([&](host::AppHandle app) { return run_capture_check(app, plan); }), 1);
  const auto written = report();
  EXPECT_EQ(written["phase"], "capture_readiness_timeout");
  EXPECT_EQ(written["authRestored"], false);
  EXPECT_EQ(written["privateWebview"], false);
  // The deadline reading, then one after each of the 600 looks.
  EXPECT_EQ(*readings, 601);
  // The account of the first look is kept; the later change to 6 does not overwrite it.
  EXPECT_EQ(sealed_case::ui_check_state()->recorded_account, 5);
}

}  // namespace
}  // namespace quorvil::selfcheck
