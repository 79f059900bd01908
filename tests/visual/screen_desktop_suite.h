// A test suite on one screen desktop, started once for the suite, with a screen source of this
// process on it, the windows of another program opened there, and the listing of one of them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/linux/x11_screen_source.h"
#include "support/screen_desktop.h"
#include "support/wait.h"
#include "visual/capture_preconditions.h"
#include "visual/capture_sources.h"

namespace quorvil::visual {

class ScreenDesktopSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto desktop = quorvil::testing::ScreenDesktop::start();
    ASSERT_TRUE(desktop) << desktop.error().message;
    s_desktop = std::move(*desktop);
  }
  static void TearDownTestSuite() { s_desktop.reset(); }
  // Skips the test when the suite has no desktop; a suite's own SetUp returns when IsSkipped().
  void SetUp() override {
    if (!s_desktop) GTEST_SKIP() << "no desktop";
    m_screen = platform::make_x11_screen_source(s_desktop->display());
  }
  // The capture context of the suite's calls; no application unless a suite has one.
  virtual CaptureContext context() { return {.app = {}, .screen = m_screen.get(), .own_pid = ::getpid()}; }
  std::unique_ptr<quorvil::testing::FixtureWindow> open(const std::string& title, int x, int y, int width = 400,
                                                        int height = 300) {
    auto window = quorvil::testing::FixtureWindow::open(s_desktop->display(), "FixtureApp", title, x, y, width, height);
    EXPECT_TRUE(window) << window.error().message;
    return window ? std::move(*window) : nullptr;
  }
  // The window as the shareable windows list it, none when they do not.
  std::optional<CaptureWindow> listed(std::uint32_t window) {
    auto windows = list_shareable_windows(context());
    EXPECT_TRUE(windows) << windows.error().message;
    for (const auto& w : windows.value_or(std::vector<CaptureWindow>{})) {
      if (w.window_id == window) return w;
    }
    return std::nullopt;
  }
  // Activates the window and waits until the listing marks it frontmost: the window manager
  // names the active window before it has raised it in its stacking list, and on a loaded
  // machine a listing can fall between the two.
  bool activate_frontmost(std::uint32_t window) {
    if (!s_desktop->run({"xdotool", "windowactivate", "--sync", std::to_string(window)})) return false;
    return quorvil::testing::wait_until([&] {
      auto listing = listed(window);
      return listing && listing->frontmost;
    });
  }

  static inline std::unique_ptr<quorvil::testing::ScreenDesktop> s_desktop;
  std::unique_ptr<platform::ScreenSource> m_screen;
};

}  // namespace quorvil::visual
