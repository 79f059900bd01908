// The screen-context check's fixture window on the headless shell: built with its place and
// flags and numbered, closed with its record, and refused after its deadline or beside a
// window of the same label; and the build dispatched to the main thread.
#include "selfcheck/visual_check/fixture_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "selfcheck/visual_check/fixture_dispatch.h"
#include "support/run_task.h"
#include "support/ui_fixture.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FixtureWindowTest : public ::testing::Test {
 protected:
  FixtureWindowTest() { m_ui.start_loop(); }

  core::Result<FixtureWindow> build(Clock::time_point deadline) {
    return m_ui.on_main([&] { return build_fixture_window(m_ui.app(), kVisualFixtureWindow, deadline); });
  }
  std::string code(const core::Result<FixtureWindow>& built) { return built ? "built" : built.error().message; }

  testing::UiFixture m_ui;
};

TEST_F(FixtureWindowTest, TheWindowIsBuiltNumberedAndClosedWithItsRecord) {
  {
    auto built = build(Clock::now() + 10s);
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(built->pid(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_NE(built->window_number(), 0u);
    const auto window = m_ui.shell().window(kVisualFixtureLabel);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->config.title, "Quorvil synthetic visual acceptance");
    EXPECT_EQ(window->config.url, "quorvil-native-visual://localhost/fixture");
    EXPECT_EQ(window->config.width, 640);
    EXPECT_EQ(window->config.height, 480);
    EXPECT_FALSE(window->config.resizable);
    EXPECT_TRUE(window->config.always_on_top);
    EXPECT_EQ(window->position.x, 64);
    EXPECT_EQ(window->position.y, 64);
    // A second build while the first window stands.
    EXPECT_EQ(code(build(Clock::now() + 10s)), "fixture_builder_label_exists");
    EXPECT_TRUE(m_ui.shell().window_exists(kVisualFixtureLabel));
  }
  EXPECT_FALSE(m_ui.shell().window_exists(kVisualFixtureLabel));
}

TEST_F(FixtureWindowTest, ABuildAfterItsDeadlineShowsNothing) {
  EXPECT_EQ(code(build(Clock::now() - 1ms)), "fixture_ui_timeout");
  EXPECT_FALSE(m_ui.shell().window_exists(kVisualFixtureLabel));
  EXPECT_EQ(code(m_ui.on_main([&] { return build_fixture_window({}, kVisualFixtureWindow, Clock::now() + 10s); })),
            "fixture_builder_runtime_failed");
}

// What the stage's wait for the window answers, and whether the window stood while it held it.
core::Task<std::string> shown(host::AppHandle app) {
  auto fixture = co_await show_fixture_window(app, kVisualFixtureWindow, 10s);
  if (!fixture) co_return fixture.error().message;
  co_return app.shell->window_exists(kVisualFixtureLabel) ? "shown" : "not shown";
}

TEST_F(FixtureWindowTest, TheStageHasTheWindowBuiltOnTheMainThread) {
  EXPECT_EQ(testing::run(shown(m_ui.app()), 30s), "shown");
  EXPECT_FALSE(m_ui.shell().window_exists(kVisualFixtureLabel));
  EXPECT_EQ(testing::run(shown(host::AppHandle{}), 30s), "fixture_ui_unavailable");
}

}  // namespace
}  // namespace quorvil::selfcheck
