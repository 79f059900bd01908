#include "selfcheck/ui_driver_dispatch.h"

#include <gtest/gtest.h>

#include <thread>

#include "selfcheck/ui_check_records.h"
#include "shell/headless/headless_shell.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

// The run a window's probe ends, on a headless shell whose store answers `ephemeral` and whose
// windows evaluate nothing: its exit status and its last report.
std::pair<int, host::UiCheckReport> dispatched(std::optional<bool> ephemeral) {
  testing::TempDir root(testing::memory_backed_parent());
  host::UiCheckState state;
  state.data_root = root.path();
  state.report.phase = "startup";
  host::install_ui_check_state(state);
  shell::HeadlessShell shell;
  shell.set_private_store_answer(ephemeral);
  int status = -1;
  std::thread loop([&] { status = shell.run([](const shell::RunEvent&) {}); });
  probe_and_dispatch_ui_driver(host::AppHandle{&shell, nullptr}, "chatbot");
  loop.join();
  host::install_ui_check_state(std::nullopt);
  auto report = parse_ui_check_report(testing::read_file(root / "ui-report.json"));
  return {status, report.value_or(host::UiCheckReport{})};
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
  void evaluate_script(std::string_view, std::string, std::function<void(core::Result<core::Json>)>) override {}
};

TEST(UiDriverDispatchTest, ADriverLeftUnevaluatedAsTheProgramEndsFailsNothing) {
  testing::TempDir root(testing::memory_backed_parent());
  host::UiCheckState state;
  state.data_root = root.path();
  state.report.phase = "startup";
  host::install_ui_check_state(state);
  EndingShell shell;
  shell.set_private_store_answer(true);
  std::thread loop([&] { (void)shell.run([](const shell::RunEvent&) {}); });
  auto failure = core::Runtime::global().block_on(
      probe_ui_window(host::AppHandle{&shell, nullptr}, "chatbot", kPrivateStoreAnswerLimit), std::chrono::minutes(2));
  shell.request_exit(0);
  loop.join();
  host::install_ui_check_state(std::nullopt);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, std::nullopt);
  auto report = parse_ui_check_report(testing::read_file(root / "ui-report.json"));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->phase, "startup");
  EXPECT_TRUE(report->private_webview);
}

}  // namespace
}  // namespace quorvil::selfcheck
