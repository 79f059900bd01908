/*
 * Probes a window on a headless shell and checks what the store's answer does to the run. A UI
 * check state or a workflows state is installed first, the shell's loop runs on a second thread,
 * and the probe is made from the test's thread. The outcome is then read from the exit status,
 * from ui-report.json or from the workflows state. Installed states outlast the call that installs
 * them, so a test clears them before it ends, and the loop has to be told to exit before its
 * thread can be joined.
 */
#include "selfcheck/ui_driver_dispatch.h"

#include <gtest/gtest.h>

#include <thread>

#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/ui_check_records.h"
#include "shell/headless/headless_shell.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

// The run a window's probe ends, on a headless shell whose store answers `ephemeral` and whose
// windows evaluate nothing: its exit status and its last report.
std::pair<int, sealed_case::UiCheckReport> dispatched(std::optional<bool> ephemeral) {
  testing::TempDir root(testing::memory_backed_parent());
  sealed_case::UiCheckState state;
  state.data_root = root.path();
  state.report.phase = "startup";
  sealed_case::install_ui_check_state(state);
  shell::HeadlessShell shell;
  shell.set_private_store_answer(ephemeral);
  // A value that no case expects, so a loop that never set its status would not pass.
  int status = -1;
  std::thread loop([&] { status = shell.run([](const shell::RunEvent&) {}); });
  probe_and_dispatch_ui_driver(host::AppHandle{&shell, nullptr}, "chatbot");
  // Returns once the run has ended, which the dispatch itself must bring about here; `status` may
  // be read only after this.
  loop.join();
  sealed_case::install_ui_check_state(std::nullopt);
  auto report = parse_ui_check_report(testing::read_file(root / "ui-report.json"));
  return {status, report.value_or(sealed_case::UiCheckReport{})};
}

TEST(UiDriverDispatchTest, TheStoresAnswerDecidesHowTheRunGoesOn) {
  struct Case {
    std::optional<bool> ephemeral;
    const char* phase;
    bool private_webview;
  };
  const Case cases[] = {
      {std::nullopt, "private_webview_probe_failed", false},
      {false, "private_webview_required", false},
      // Proven private, the window takes the driver; a page that cannot evaluate it ends the run.
      {true, "ui_driver_dispatch_failed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    auto [status, report] = dispatched(c.ephemeral);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(report.phase, c.phase);
    EXPECT_EQ(report.private_webview, c.private_webview);
  }
}

// A shell whose pages never answer a script, as when the program ends before the script runs.
class EndingShell : public shell::HeadlessShell {
 public:
  // The callback is dropped without a call, so whoever waits for the script's result gets none.
  void evaluate_script(std::string_view, std::string, std::function<void(core::Result<core::Json>)>) override {}
};

TEST(UiDriverDispatchTest, ADriverLeftUnevaluatedAsTheProgramEndsFailsNothing) {
  testing::TempDir root(testing::memory_backed_parent());
  sealed_case::UiCheckState state;
  state.data_root = root.path();
  state.report.phase = "startup";
  sealed_case::install_ui_check_state(state);
  EndingShell shell;
  shell.set_private_store_answer(true);
  std::thread loop([&] { (void)shell.run([](const shell::RunEvent&) {}); });
  auto failure = core::Runtime::global().block_on(
      probe_ui_window(host::AppHandle{&shell, nullptr}, "chatbot", kPrivateStoreAnswerLimit), std::chrono::minutes(2));
  // The probe reported no failure and so did not end the run; without this the join below would go
  // on waiting.
  shell.request_exit(0);
  loop.join();
  sealed_case::install_ui_check_state(std::nullopt);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, std::nullopt);
  auto report = parse_ui_check_report(testing::read_file(root / "ui-report.json"));
  ASSERT_TRUE(report.has_value());
  // The private store is on record although the driver never answered, and the phase has not
  // moved.
  EXPECT_EQ(report->phase, "startup");
  EXPECT_TRUE(report->private_webview);
}

TEST(UiDriverDispatchTest, TheWorkflowsCalendarWindowIsRecordedInTheChecksRecord) {
  struct Case {
    const char* name;
    bool ephemeral;
    bool readback;
    bool private_webview;
    std::optional<std::string_view> failure;
  };
  const Case cases[] = {
      {"a private window of a first run", true, false, true, std::nullopt},
      {"a persistent window", false, false, false, "workflows_calendar_private_required"},
      {"a calendar in the readback", true, true, false, "workflows_calendar_private_required"},
  };
  sealed_case::UiCheckCase record;
  record.which = sealed_case::kSessionWorkflowsMode;
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  EndingShell shell;
  std::thread loop([&] { (void)shell.run([](const shell::RunEvent&) {}); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the case from a fresh state; otherwise the count of unexpected actions and the
    // failure would carry over from the case before.
    sealed_case::clear_check_stages();
    sealed_case::SessionWorkflowsState state;
    state.readback = c.readback;
    ASSERT_TRUE(sealed_case::install_session_workflows_state(std::move(state)));
    shell.set_private_store_answer(c.ephemeral);
    auto failure = core::Runtime::global().block_on(
        probe_ui_window(host::AppHandle{&shell, nullptr}, "session-calendar", kPrivateStoreAnswerLimit),
        std::chrono::minutes(2));
    ASSERT_TRUE(failure.has_value());
    // A refused calendar window is no failure of the probe: the refusal shows up in the workflows
    // state read below.
    EXPECT_EQ(*failure, std::nullopt);
    // Copies the state out; the temporary that holds the lock is gone at the end of this
    // statement.
    const auto s = **sealed_case::lock_session_workflows_state();
    EXPECT_EQ(s.progress.calendar_private_webview, c.private_webview);
    EXPECT_EQ(s.progress.unexpected_actions, c.failure ? 1u : 0u);
    EXPECT_EQ(s.failure, c.failure);
  }
  shell.request_exit(0);
  loop.join();
  sealed_case::clear_check_stages();
  sealed_case::clear_ui_check_case();
}

}  // namespace
}  // namespace quorvil::selfcheck
