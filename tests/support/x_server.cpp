#include "support/x_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fmt/format.h>

#include "support/wait.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;

bool probe(const std::string& display, const std::vector<std::string>& argv) {
  auto result = core::run_process({.argv = argv, .env = {{"DISPLAY", display}}}, 5s);
  return result && result->status.success();
}

}  // namespace

core::Result<std::unique_ptr<XServer>> XServer::start(bool window_manager, const std::string& screen) {
  std::unique_ptr<XServer> server(new XServer());
  // Xvfb picks a free display number and writes it to the descriptor given.
  auto xvfb = core::ChildProcess::spawn({.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", screen,
                                                  "-nolisten", "tcp", "-noreset"},
                                         .pipe_stdout = true,
                                         // Never the test's own output: a server left behind
                                         // would keep the test runner waiting on it.
                                         .pipe_stderr = true,
                                         .new_process_group = true});
  if (!xvfb) return std::unexpected(xvfb.error());
  std::string number;
  auto end = std::chrono::steady_clock::now() + 10s;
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
  if (!wait_until([&] { return probe(server->m_display, {"xdpyinfo"}); }, 10s)) {
    return core::fail("Xvfb does not answer");
  }
  if (window_manager) {
    auto openbox = core::ChildProcess::spawn({.argv = {"openbox", "--sm-disable"},
                                              .env = {{"DISPLAY", server->m_display}},
                                              .pipe_stdout = true,
                                              .pipe_stderr = true,
                                              .new_process_group = true});
    if (!openbox) return std::unexpected(openbox.error());
    server->m_window_manager.emplace(std::move(*openbox));
    if (!wait_until(
            [&] {
              return probe(server->m_display, {"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"});
            },
            10s)) {
      return core::fail("openbox did not start");
    }
  }
  return server;
}

XServer::~XServer() {
  if (m_window_manager) m_window_manager->terminate(2s);
  if (m_server) m_server->terminate(2s);
}

void XServer::signal_end() {
  if (m_window_manager) m_window_manager->signal(SIGKILL);
  if (m_server) m_server->signal(SIGTERM);
}

core::Status XServer::screenshot(const std::filesystem::path& png) const {
  std::error_code ec;
  std::filesystem::create_directories(png.parent_path(), ec);
  auto result = core::run_process(
      {.argv = {"import", "-window", "root", png.string()}, .env = {{"DISPLAY", m_display}}}, 30s);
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

std::filesystem::path screenshot_folder() {
  auto folder = std::filesystem::path(QUORVIL_BUILD_DIR) / "screenshots";
  std::error_code ignored;  // a picture written into a missing folder fails and says so
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace quorvil::testing
