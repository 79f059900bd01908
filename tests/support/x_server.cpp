#include "support/x_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "support/process_state.h"
#include "support/wait.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;
// How long the server and the window manager get to end on SIGTERM before they are killed: a
// killed X server leaves its socket in the system's temporary folder.
constexpr auto kEndGrace = 30s;

bool probe(const std::string& display, const std::vector<std::string>& argv) {
  auto result = core::run_process({.argv = argv, .env = {{"DISPLAY", display}}}, 5s);
  return result && result->status.success();
}

// Whether the window manager has taken a window mapped now into its client list: once it has,
// it manages every window mapped after. Its check window alone comes before it is ready, and
// a window mapped in between stays unmanaged, out of the client list: so a window it has not
// listed within a while is given up and a new one mapped, until one is listed.
bool window_manager_manages(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST"), nullptr);
  const xcb_atom_t client_list = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(atom);
  const auto listed = [&](xcb_window_t window) {
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, client_list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
      const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
      const int count = xcb_get_property_value_length(reply) / 4;
      found = std::find(windows, windows + count, window) != windows + count;
    }
    std::free(reply);
    return found;
  };
  bool managed = false;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!managed && std::chrono::steady_clock::now() < end) {
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);
    managed = wait_until([&] { return listed(window); }, 3s);
    xcb_destroy_window(c, window);
    xcb_flush(c);
  }
  xcb_disconnect(c);
  return managed;
}

// Whether the pointer rests at (x, y) on the first screen.
bool pointer_at(const std::string& display, int x, int y) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool at = false;
  if (!xcb_connection_has_error(c)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    at = reply && reply->root_x == x && reply->root_y == y;
    std::free(reply);
  }
  xcb_disconnect(c);
  return at;
}

}  // namespace

core::Result<std::unique_ptr<XServer>> XServer::start(bool window_manager, XScreen screen) {
  std::unique_ptr<XServer> server(new XServer());
  // Xvfb picks a free display number and writes it to the descriptor given. It is told to
  // end with SIGTERM when this process ends, however it ends (setpriv sets that and runs it),
  // instead of being killed: on SIGTERM it removes its socket from the system's temporary
  // folder, where a killed server leaves it.
  const auto size = fmt::format("{}x{}x24", screen.width, screen.height);
  auto xvfb = core::ChildProcess::spawn({.argv = {"setpriv", "--pdeathsig", "TERM", "--", "Xvfb", "-displayfd", "1",
                                                  "-screen", "0", size, "-nolisten", "tcp", "-noreset"},
                                         .pipe_stdout = true,
                                         // Its messages go nowhere: never the test's own output
                                         // (a server left behind would keep the test runner
                                         // waiting on it), nor a pipe nobody reads, where a
                                         // writer stops once the pipe is full.
                                         .new_process_group = true,
                                         .null_stdio = true,
                                         // A process that ends before it told the server to
                                         // end takes the server with it.
                                         .end_with_parent = true});
  if (!xvfb) return std::unexpected(xvfb.error());
  std::string number;
  auto end = std::chrono::steady_clock::now() + 60s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd pfd{xvfb->stdout_fd(), POLLIN, 0};
    if (::poll(&pfd, 1, 200) <= 0) continue;
    char buffer[32];
    ssize_t n = ::read(xvfb->stdout_fd(), buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  if (number.find('\n') == std::string::npos) return core::fail("Xvfb did not report its display number");
  server->m_display = ":" + number.substr(0, number.find('\n'));
  server->m_server.emplace(std::move(*xvfb));
  if (!wait_until([&] { return probe(server->m_display, {"xdpyinfo"}); }, 60s)) {
    return core::fail("Xvfb does not answer");
  }
  // The server's first key sent through XTEST (xdotool's keys) makes the core keyboard follow
  // the XTEST keyboard, and every client hears of a new keyboard map: openbox then grabs all its
  // keys anew, and a key of the same chord that comes meanwhile (F4 of Alt+F4) goes to the
  // focused window instead of closing it. A key sent before any client runs leaves the map as it
  // stays.
  if (!probe(server->m_display, {"xdotool", "key", "shift"})) return core::fail("Xvfb takes no keys through XTEST");
  if (window_manager) {
    std::vector<std::string> argv = {"openbox", "--sm-disable"};
    if (screen.top_margin != 0 || screen.bottom_margin != 0) {
      server->m_config.emplace();
      const auto rc = *server->m_config / "rc.xml";
      write_file(rc, fmt::format("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                                 "<margins><top>{}</top><bottom>{}</bottom><left>0</left><right>0</right></margins>"
                                 "</openbox_config>\n",
                                 screen.top_margin, screen.bottom_margin));
      argv.insert(argv.end(), {"--config-file", rc.string()});
    }
    auto openbox = core::ChildProcess::spawn({.argv = argv,
                                              .env = {{"DISPLAY", server->m_display}},
                                              .new_process_group = true,
                                              .null_stdio = true,
                                              .end_with_parent = true});
    if (!openbox) return std::unexpected(openbox.error());
    server->m_window_manager.emplace(std::move(*openbox));
    if (!wait_until(
            [&] {
              return probe(server->m_display, {"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"});
            },
            60s)) {
      return core::fail("openbox did not start");
    }
    if (!window_manager_manages(server->m_display)) return core::fail("openbox does not manage windows");
  }
  return server;
}

XServer::~XServer() {
  if (m_window_manager) m_window_manager->terminate(kEndGrace);
  if (m_server) m_server->terminate(kEndGrace);
}

void XServer::signal_end() {
  if (m_window_manager) m_window_manager->signal(SIGKILL);
  // The server ends on the signal and removes its socket on its way out.
  if (m_server) m_server->signal(SIGTERM);
  // The process ends without running destructors: the window manager's folder goes now.
  m_config.reset();
}

core::Status XServer::screenshot(const std::filesystem::path& png) const {
  return screenshot(png, 0, 0, 0, 0);
}

core::Status XServer::screenshot(const std::filesystem::path& png, int x, int y, int width, int height) const {
  std::error_code ec;
  std::filesystem::create_directories(png.parent_path(), ec);
  std::vector<std::string> argv = {"import", "-window", "root"};
  if (width > 0 && height > 0) argv.insert(argv.end(), {"-crop", fmt::format("{}x{}+{}+{}", width, height, x, y), "+repage"});
  argv.push_back(png.string());
  auto result = core::run_process({.argv = std::move(argv), .env = {{"DISPLAY", m_display}}}, 30s);
  if (!result) return std::unexpected(result.error());
  if (!result->status.success()) return core::fail("import failed: " + result->err);
  return core::ok();
}

core::Result<std::string> XServer::pixel(int x, int y) const {
  auto result = core::run_process({.argv = {"import", "-window", "root", "-crop", fmt::format("1x1+{}+{}", x, y), "-depth", "8", "txt:-"},
                                   .env = {{"DISPLAY", m_display}}},
                                  30s);
  if (!result) return std::unexpected(result.error());
  auto hash = result->out.find('#', result->out.find('\n'));
  if (!result->status.success() || hash == std::string::npos) return core::fail("import failed: " + result->err);
  return result->out.substr(hash, 7);
}

namespace {

// The window ids of a root window property of type WINDOW, as xprop prints them
// ("NAME(WINDOW): window id # 0x400007, 0x600007").
core::Result<std::vector<std::uint64_t>> root_windows(const std::string& display, const char* property) {
  auto result = core::run_process({.argv = {"xprop", "-root", property}, .env = {{"DISPLAY", display}}}, 30s);
  if (!result) return std::unexpected(result.error());
  const auto hash = result->out.find('#');
  if (!result->status.success() || hash == std::string::npos) return core::fail("xprop failed: " + result->out + result->err);
  std::vector<std::uint64_t> windows;
  for (std::size_t at = result->out.find("0x", hash); at != std::string::npos; at = result->out.find("0x", at + 2)) {
    windows.push_back(std::stoull(result->out.substr(at), nullptr, 16));
  }
  return windows;
}

}  // namespace

core::Result<std::vector<std::uint64_t>> XServer::stacking() const {
  return root_windows(m_display, "_NET_CLIENT_LIST_STACKING");
}

core::Result<std::uint64_t> XServer::active_window() const {
  auto active = root_windows(m_display, "_NET_ACTIVE_WINDOW");
  if (!active) return std::unexpected(active.error());
  return active->empty() ? 0 : active->front();
}

core::Status XServer::press(const std::string& title, const std::string& keys) const {
  // Two runs: a chained "key" would go to the searched window with XSendEvent, which the web
  // view ignores; without a window it goes through XTEST like a real keyboard's.
  const std::vector<std::vector<std::string>> steps = {
      {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$", "windowactivate", "--sync"},
      {"xdotool", "key", "--clearmodifiers", keys}};
  for (const auto& argv : steps) {
    auto result = core::run_process({.argv = argv, .env = {{"DISPLAY", m_display}}, .pipe_stderr = true}, 30s);
    if (!result) return std::unexpected(result.error());
    if (!result->status.success()) return core::fail("xdotool failed: " + result->err);
  }
  return core::ok();
}

core::Status XServer::move_pointer(int x, int y) const {
  // Without xdotool's --sync: it waits for the pointer to leave where it was, so a move to
  // where the pointer already rests stalls for its whole 15 s budget. The position is read
  // back here instead.
  auto result = core::run_process({.argv = {"xdotool", "mousemove", std::to_string(x), std::to_string(y)},
                                   .env = {{"DISPLAY", m_display}},
                                   .pipe_stderr = true},
                                  30s);
  if (!result) return std::unexpected(result.error());
  if (!result->status.success()) return core::fail("xdotool failed: " + result->err);
  if (!wait_until([&] { return pointer_at(m_display, x, y); }, 60s)) {
    return core::fail(fmt::format("the pointer did not reach {},{}", x, y));
  }
  return core::ok();
}

core::Status XServer::pointer_button(bool down) const {
  auto result = core::run_process(
      {.argv = {"xdotool", down ? "mousedown" : "mouseup", "1"}, .env = {{"DISPLAY", m_display}}, .pipe_stderr = true},
      30s);
  if (!result) return std::unexpected(result.error());
  if (!result->status.success()) return core::fail("xdotool failed: " + result->err);
  return core::ok();
}

core::Status XServer::hold_window_manager(bool held) const {
  if (!m_window_manager) return core::fail("this X server runs no window manager");
  if (::kill(m_window_manager->pid(), held ? SIGSTOP : SIGCONT) != 0) {
    return core::fail(fmt::format("could not signal the window manager: {}", std::strerror(errno)));
  }
  if (held && !wait_stopped(m_window_manager->pid())) return core::fail("the window manager did not stop");
  return core::ok();
}

std::filesystem::path screenshot_folder() {
  auto folder = std::filesystem::path(QUORVIL_BUILD_DIR) / "screenshots";
  std::error_code ignored;  // a picture written into a missing folder fails and says so
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace quorvil::testing
