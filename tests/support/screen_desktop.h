// The screen capture's desktop: one private X server (kept from reset, which would lose its
// monitors and pointer) with openbox, split by xrandr into two monitors side by side, and
// windows of another program (tests/support/programs/screen_fixture_window) told what to do
// line by line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/process.h"
#include "support/x_server.h"

namespace quorvil::testing {

// A fixture window of another process; its picture n has a top half and a bottom half in the
// colours below (0xRRGGBB).
class FixtureWindow {
 public:
  // `program`: the fixture window's executable, or a copy of it under another name (the name
  // a window's owner is known by).
  static core::Result<std::unique_ptr<FixtureWindow>> open(const std::string& display, const std::string& wm_class,
                                                           const std::string& title, int x, int y, int width,
                                                           int height, const std::optional<std::string>& program = std::nullopt);
  ~FixtureWindow();
  // Sends one command line and waits for the answer that starts with `reply`.
  core::Status tell(const std::string& line, const std::string& reply);
  std::uint32_t window() const { return m_window; }
  std::int32_t pid() const { return static_cast<std::int32_t>(m_child->pid()); }
  static std::uint32_t top_colour(int picture) { return 0x100000u * static_cast<std::uint32_t>(picture % 16) + 0x2040u; }
  static std::uint32_t bottom_colour(int picture) {
    return 0x1000u * static_cast<std::uint32_t>(picture % 16) + 0x800010u;
  }

 private:
  FixtureWindow() = default;
  core::Result<std::string> line(std::chrono::milliseconds limit);
  std::optional<core::ChildProcess> m_child;
  std::string m_pending;
  std::uint32_t m_window = 0;
};

class ScreenDesktop {
 public:
  // Monitor "left" 720 × 900 at the origin and "right" 720 × 900 beside it; with `screen`,
  // that one screen's monitor alone.
  static core::Result<std::unique_ptr<ScreenDesktop>> start(std::optional<XScreen> screen = std::nullopt);
  const std::string& display() const { return m_x->display(); }
  XServer& x() { return *m_x; }
  // Runs an X tool (xdotool, xrandr) on the display.
  core::Status run(std::vector<std::string> argv) const;

 private:
  std::unique_ptr<XServer> m_x;
};

// The pixel at (x, y) of a B, G, R, A image as 0xRRGGBB.
std::uint32_t rgb_at(const std::vector<std::uint8_t>& bgra, std::uint32_t width, std::uint32_t x, std::uint32_t y);

}  // namespace quorvil::testing
