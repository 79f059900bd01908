// The program killed with SIGKILL while its capture check waits for readiness and rewrites its
// report with every look: a child of this test runs the wait (which never becomes ready) and is
// killed once its report is there. Whatever the kill interrupted, "capture-report.json" parses
// as a report of the waiting case.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "core/process.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/capture/capture_check_run.h"
#include "selfcheck/capture/capture_report.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs in the child the test below starts: looks again at once, for as long as it lives.
TEST(CaptureReadinessChild, RewritesTheReportUntilKilled) {
  const char* root = std::getenv("QV_CAPTURE_ROOT");
  if (!root) GTEST_SKIP() << "runs only as the child of the kill test";
  auto record = parse_capture_case("recording-mix", root);
  ASSERT_TRUE(record);
  ASSERT_TRUE(sealed_case::init_capture_check_state(*record));
  sealed_case::UiCheckState state;
  state.data_root = root;
  sealed_case::install_ui_check_state(state);
  CaptureCheckPlan plan;
  plan.readiness = 24h;
  plan.poll = 0ms;
  testing::run(run_capture_check(host::AppHandle{}, plan), 600s);
}

TEST(CaptureReadinessKillTest, AKillDuringTheReadinessRewritesLeavesAReportThatParses) {
  for (int kill = 0; kill < 10; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    testing::TempDir root(testing::memory_backed_parent());
    const fs::path report = root / std::string(kCaptureReportFile);
    auto child = core::ChildProcess::spawn(
        {.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=CaptureReadinessChild.*"},
         .env = {{"QV_CAPTURE_ROOT", root.path().string()}},
         .new_process_group = true,
         .null_stdio = true});
    ASSERT_TRUE(child) << child.error().message;
    const bool written = testing::wait_until([&] { return fs::exists(report) || child->try_wait(); }, 120s);
    ::kill(-child->pid(), SIGKILL);
    ASSERT_TRUE(child->wait_for(30s));
    ASSERT_TRUE(written);
    ASSERT_TRUE(fs::exists(report)) << "the child ended before it wrote its report";
    const auto parsed = core::Json::parse(testing::read_file(report), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << testing::read_file(report);
    EXPECT_EQ(parsed["phase"], "startup");
    EXPECT_EQ(parsed["case"], "recording-mix");
    EXPECT_EQ(parsed["resourcesContained"], false);
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
