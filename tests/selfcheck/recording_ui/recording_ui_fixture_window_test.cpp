// The recording UI case's fixture window on the headless shell: built on the main thread with
// its label, title, page, size and place, its number stored in the case record, closed with its
// record; and the build's codes under the case's names.
#include "selfcheck/recording_ui/recording_ui_fixture_window.h"

#include <gtest/gtest.h>

#include "sealed_case/recording_ui_case.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;

// Opens the fixture window on a headless shell with a running loop and checks what is shown, what
// is recorded and what is left behind. The open call needs an installed case state, where it
// stores the window's number; the state is cleared before and after each test of the fixture so
// that none inherits it. The lower-level build is also checked alone on the main thread, and its
// codes are checked against the names the case uses for them.
class RecordingUiFixtureWindowTest : public ::testing::Test {
 protected:
  RecordingUiFixtureWindowTest() {
    m_ui.start_loop();
    sealed_case::clear_recording_ui_state();
  }
  ~RecordingUiFixtureWindowTest() override { sealed_case::clear_recording_ui_state(); }

  bool window_stands() { return m_ui.shell().window_exists(kRecordingUiFixtureWindow.label); }

  testing::UiFixture m_ui;
  testing::TempDir m_root;
};

// The window's number while the case holds the window, or the code.
core::Task<std::string> opened(host::AppHandle app, std::uint32_t& number) {
  // The opener's own limit of 10 seconds is shorter than the 30 the tests give the whole task, so
  // a slow window can be reported by its code before the outer wait ends.
  auto fixture = co_await open_recording_ui_fixture(app, 10s);
  if (!fixture) co_return fixture.error().message;
  number = fixture->window_number();
  // The text is settled while the fixture is still alive; leaving the coroutine destroys the
  // fixture, and the window closes with it. The shell is touched only after a successful open, so
  // a default app handle never gets this far.
  co_return app.shell->window_exists(kRecordingUiFixtureWindow.label) ? "shown" : "not shown";
}

TEST_F(RecordingUiFixtureWindowTest, TheWindowIsShownAndItsNumberStoredInTheCase) {
  ASSERT_TRUE(sealed_case::install_recording_ui_state(sealed_case::initial_recording_ui_case(m_root.path(), 7, false, false)));
  std::uint32_t number = 0;
  ASSERT_EQ(testing::run(opened(m_ui.app(), number), 30s), "shown");
  EXPECT_NE(number, 0u);
  EXPECT_EQ(sealed_case::recording_ui_state()->fixture_window, number);
  // The window is already gone here, while its number still stands in the case state.
  EXPECT_FALSE(window_stands());
}

TEST_F(RecordingUiFixtureWindowTest, ItsLabelTitlePageSizeAndPlace) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto built = m_ui.on_main([&] { return build_fixture_window(m_ui.app(), kRecordingUiFixtureWindow, deadline); });
  ASSERT_TRUE(built) << built.error().message;
  // The label is written out instead of taken from the constant, so the test also pins its value.
  const auto window = m_ui.shell().window("recording-ui-fixture");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->config.title, "Quorvil fixed recording UI fixture");
  EXPECT_EQ(window->config.url, "quorvil-recording-ui://localhost/fixture");
  EXPECT_EQ(window->config.width, 640);
  EXPECT_EQ(window->config.height, 480);
  EXPECT_EQ(window->position.x, 64);
  EXPECT_EQ(window->position.y, 64);
}

TEST_F(RecordingUiFixtureWindowTest, WithoutACaseOrAMainThreadNothingStays) {
  std::uint32_t number = 0;
  // No case state is installed, so there is nowhere to store the number: the open fails and must
  // not leave a window standing.
  EXPECT_EQ(testing::run(opened(m_ui.app(), number), 30s), "recording_ui_state_missing");
  EXPECT_FALSE(window_stands());
  EXPECT_EQ(testing::run(opened(host::AppHandle{}, number), 30s), "recording_ui_fixture_dispatch_failed");
}

TEST(RecordingUiFixtureCodeTest, TheBuildCodesUnderTheCaseNames) {
  // Eight build codes fold into five names: both window faults share one, and so do the three
  // builder faults.
  const std::pair<std::string_view, std::string_view> kCodes[] = {
      {"fixture_ui_timeout", "recording_ui_fixture_timeout"},
      {"fixture_ui_closed", "recording_ui_fixture_closed"},
      {"fixture_ui_unavailable", "recording_ui_fixture_dispatch_failed"},
      {"fixture_native_window_failed", "recording_ui_fixture_window_failed"},
      {"fixture_window_id_failed", "recording_ui_fixture_window_failed"},
      {"fixture_builder_runtime_failed", "recording_ui_fixture_build_failed"},
      {"fixture_builder_label_exists", "recording_ui_fixture_build_failed"},
      {"fixture_builder_other_failure", "recording_ui_fixture_build_failed"},
  };
  for (const auto& [build, named] : kCodes) EXPECT_EQ(recording_ui_fixture_code(build), named) << build;
}

}  // namespace
}  // namespace quorvil::selfcheck
