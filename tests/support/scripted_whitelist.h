// A whole-monitor scene on the scripted screen: a 160 × 90 display at one pixel a point, the
// fixture's two windows, the cursor reference in the top right corner, and a desktop whose
// every answer the test can change: the shareable content (the scripted screen's, with its
// queued answers), the on-screen list, the filter's menu bar, the configuration's read-back,
// the scene owner's recheck, the seal, the clock and the picture the screenshot takes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/screen/fake/fake_screen_source.h"
#include "selfcheck/whole_monitor/whitelist_desktop.h"
#include "selfcheck/whole_monitor/whitelist_records.h"

namespace quorvil::testing {

inline constexpr std::uint32_t kSceneWidth = 160;
inline constexpr std::uint32_t kSceneHeight = 90;

struct ScriptedWhitelist {
  ScriptedWhitelist();

  // The fixture scene with a red pixel under the cursor reference.
  static std::vector<std::uint8_t> scene_picture();
  // The picture with the visual check's marker drawn in 8-pixel squares at its top left.
  static std::vector<std::uint8_t> marked(std::vector<std::uint8_t> picture);

  // Answers from the members below, read at each call.
  selfcheck::WhitelistDesktop desktop();
  selfcheck::WhitelistInputs inputs(bool cursor_reference_visible);
  // The two windows, the cursor element and the display.
  platform::ScreenContent content() const;

  selfcheck::SceneWindow background;
  selfcheck::SceneWindow foreground;
  selfcheck::CursorCandidate candidate;
  core::CaptureMonitor target;
  platform::fake::FakeScreenSource screen;
  std::optional<std::vector<platform::ScreenWindow>> on_screen;
  bool includes_menu_bar = false;
  std::function<std::optional<selfcheck::StreamConfiguration>(const selfcheck::StreamConfiguration&)> configure;
  std::function<core::Status()> scene_owner = [] { return core::ok(); };
  std::function<core::Status()> seal = [] { return core::ok(); };
  // Runs once a picture was taken.
  std::function<void()> after_shot;
  std::vector<std::uint8_t> picture = scene_picture();
  // The uptime clock; none: the real one.
  std::optional<std::chrono::steady_clock::time_point> clock;
  selfcheck::SceneOwner owner;
};

}  // namespace quorvil::testing
