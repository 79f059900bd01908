/*
 * Starts the X display and the fixture window's process for screen capture tests and talks to that
 * process over pipes. open() spawns it and reads its "ready" line, and tell() writes a command and
 * reads the answer. Both wait in line(), which keeps unread bytes in m_pending between calls.
 * Failures come back as error results, with the process's or tool's own words where it gave some.
 */
#include "support/screen_desktop.h"

#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quorvil::testing {

using namespace std::chrono_literals;

core::Result<std::unique_ptr<FixtureWindow>> FixtureWindow::open(const std::string& display,
                                                                 const std::string& wm_class,
                                                                 const std::string& title, int x, int y, int width,
                                                                 int height, const std::optional<std::string>& program) {
  std::unique_ptr<FixtureWindow> fixture(new FixtureWindow());
  auto child = core::ChildProcess::spawn({.argv = {program.value_or(QUORVIL_SCREEN_FIXTURE_WINDOW), wm_class, title, std::to_string(x),
                                                   std::to_string(y), std::to_string(width), std::to_string(height)},
                                          .env = {{"DISPLAY", display}},
                                          .pipe_stdin = true,
                                          .pipe_stdout = true});
  if (!child) return std::unexpected(child.error());
  // From here on a failed return destroys the fixture, whose destructor terminates the child.
  fixture->m_child.emplace(std::move(*child));
  auto ready = fixture->line(20s);
  if (!ready) return std::unexpected(ready.error());
  if (!ready->starts_with("ready ")) return core::fail("the fixture window said " + *ready);
  // The window's id follows the six characters of "ready ": "ready 4194311" gives 4194311.
  fixture->m_window = static_cast<std::uint32_t>(std::stoul(ready->substr(6)));
  return fixture;
}

FixtureWindow::~FixtureWindow() {
  if (m_child) m_child->terminate(2s);
}

core::Result<std::string> FixtureWindow::line(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (m_pending.find('\n') == std::string::npos) {
    // The cast drops fractions, so less than one millisecond left counts as none.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms) return core::fail("the fixture window did not answer");
    pollfd pfd{m_child->stdout_fd(), POLLIN, 0};
    // A timeout and a poll cut short by a signal both go back to the deadline check, which decides
    // whether to wait on.
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const auto n = ::read(m_child->stdout_fd(), buffer, sizeof buffer);
    if (n <= 0) return core::fail("the fixture window ended");
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
  // One read can bring more than one line; what follows the first line break stays in m_pending
  // for the next call. The 1 added below drops the break itself.
  auto text = m_pending.substr(0, m_pending.find('\n'));
  m_pending.erase(0, text.size() + 1);
  return text;
}

core::Status FixtureWindow::tell(const std::string& command, const std::string& reply) {
  const auto text = command + "\n";
  // A partial write counts as a failure; the rest of the command is not sent.
  if (::write(m_child->stdin_fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return core::fail("could not write to the fixture window");
  }
  auto answer = line(20s);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->starts_with(reply)) return core::fail("the fixture window said " + *answer);
  return core::ok();
}

core::Result<std::unique_ptr<ScreenDesktop>> ScreenDesktop::start(std::optional<XScreen> screen) {
  std::unique_ptr<ScreenDesktop> desktop(new ScreenDesktop());
  auto x = XServer::start(true, screen.value_or(XScreen{}));
  if (!x) return std::unexpected(x.error());
  desktop->m_x = std::move(*x);
  // A screen the caller chose is left unsplit; the two monitors below are for the default one.
  if (screen) return desktop;
  // The right one first: the screen's own monitor then becomes "left".
  for (auto& argv : std::vector<std::vector<std::string>>{
           {"xrandr", "--setmonitor", "right", "720/190x900/240+720+0", "none"},
           {"xrandr", "--setmonitor", "left", "720/190x900/240+0+0", "screen"}}) {
    if (auto ran = desktop->run(argv); !ran) return std::unexpected(ran.error());
  }
  return desktop;
}

core::Status ScreenDesktop::run(std::vector<std::string> argv) const {
  auto result = core::run_process({.argv = std::move(argv), .env = {{"DISPLAY", display()}}, .pipe_stderr = true}, 30s);
  if (!result) return std::unexpected(result.error());
  if (!result->status.success()) return core::fail("X tool failed: " + result->err);
  return core::ok();
}

std::uint32_t rgb_at(const std::vector<std::uint8_t>& bgra, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  // Widening y first keeps the product from wrapping at 32 bits. With width 160, pixel (2, 1)
  // starts at byte (160 + 2) * 4 = 648. x and y must lie inside the image.
  const auto* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

}  // namespace quorvil::testing
