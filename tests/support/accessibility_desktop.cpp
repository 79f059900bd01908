/*
 * Runs programs inside a private X display and D-Bus session, and drives a window program whose
 * accessibility tree tests can read. The window program is steered over pipes: it prints "ready"
 * once shown, takes a new window as one line of JSON on its standard input and answers "replaced".
 * Starting and replacing both wait for those words through the same deadline loop. The window
 * being shown does not mean that the accessibility bus lists it yet, so a caller that reads the
 * tree first polls for the window by process id.
 */
#include "support/accessibility_desktop.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "roster_reader/accessibility_walk.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace quorvil::testing {
namespace {

constexpr std::string_view kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// Reads the child's standard output until it printed `line`.
core::Status wait_for_line(core::ChildProcess& child, std::string_view line, std::chrono::milliseconds deadline) {
  // Output is gathered over all reads, because one read may end in the middle of a line. The
  // search includes the newline, so a line that has only partly arrived does not count.
  std::string seen;
  auto until = std::chrono::steady_clock::now() + deadline;
  while (seen.find(std::string(line) + "\n") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return core::fail(fmt::format("the window printed no \"{}\": {}", line, seen));
    pollfd pfd{child.stdout_fd(), POLLIN, 0};
    // A timeout and an interrupted poll both return to the loop's head, where the time left is
    // worked out anew and the deadline ends the wait.
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    ssize_t got = ::read(child.stdout_fd(), buffer, sizeof buffer);
    if (got <= 0) return core::fail(fmt::format("the window ended before it was shown: {}", seen));
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return core::ok();
}

}  // namespace

bool accessibility_desktop_available() {
  return core::find_program("dbus-run-session") && std::filesystem::exists(kBusLauncher);
}

core::Result<core::ProcessOutput> run_in_accessibility_desktop(core::SpawnOptions child, std::chrono::minutes deadline,
                                                               bool window_manager) {
  auto session = core::find_program("dbus-run-session");
  if (!session) return core::fail("dbus-run-session is not installed");
  // The display and the home folder are locals of this function, so both last until run_process()
  // has returned.
  auto display = QV_TRY(XServer::start(window_manager));
  TempDir home;
  // The XDG base directory rules ask for a runtime folder that only its owner can enter, and the
  // mode create_directories() gives depends on the umask.
  std::filesystem::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  // The command becomes "dbus-run-session -- program arguments". The "--" ends the options of
  // dbus-run-session, so the program's own flags reach it untouched.
  child.argv.insert(child.argv.begin(), {session->string(), "--"});
  child.env.insert(child.env.end(), {{"DISPLAY", display->display()},
                                     {"HOME", home.path().string()},
                                     {"XDG_RUNTIME_DIR", (home / "run").string()},
                                     {"XDG_CONFIG_HOME", (home / "config").string()},
                                     {"GSETTINGS_BACKEND", "memory"},
                                     {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                     {"AT_SPI_BUS_ADDRESS", std::nullopt},
                                     {"NO_AT_BRIDGE", std::nullopt}});
  child.pipe_stdout = false;
  // dbus-run-session starts the program as a child of its own; in a group of their own, one signal
  // can reach both.
  child.new_process_group = true;
  return core::run_process(std::move(child), deadline);
}

core::Result<AccessibleWindow> AccessibleWindow::start(const std::filesystem::path& fixture, std::string_view name,
                                                       bool bridge) {
  auto folder = std::make_unique<TempDir>();
  const auto program = folder->path() / std::string(name);
  std::error_code error;
  std::filesystem::copy_file(QUORVIL_ACCESSIBLE_WINDOW, program, error);
  if (error) return core::fail("cannot copy the window program: " + error.message());
  core::SpawnOptions options;
  options.argv = {program.string(), fixture.string()};
  // With NO_AT_BRIDGE set to 1, GTK does not connect the window to the accessibility bus.
  options.env = {{"NO_AT_BRIDGE", bridge ? std::nullopt : std::optional<std::string>("1")}};
  options.pipe_stdout = true;
  options.pipe_stdin = true;
  auto child = QV_TRY(core::ChildProcess::spawn(options));
  QV_TRY(wait_for_line(child, "ready", std::chrono::seconds(30)));
  return AccessibleWindow(std::move(folder), std::move(child));
}

core::Status AccessibleWindow::show(const nlohmann::json& window) {
  // dump() without an indent writes no line breaks and escapes those inside strings, so the
  // newline added here marks the end of the message.
  QV_TRY(m_child.write_stdin(window.dump() + "\n"));
  return wait_for_line(m_child, "replaced", std::chrono::seconds(30));
}

AccessibleWindow::~AccessibleWindow() {
  // A moved-from object is destroyed as well, so only one that still has a positive pid ends a
  // process.
  if (m_child.pid() > 0) m_child.terminate(std::chrono::seconds(2));
}

core::Result<platform::AxElement> wait_for_accessible_window(platform::AccessibilityTree& tree, int pid) {
  std::optional<platform::AxElement> window;
  const bool listed = wait_until(
      [&] {
        auto app = tree.application(pid);
        // Any failed read counts as "not yet" and is tried again until the 30 seconds are over.
        // Two windows fail the test below just as none do.
        if (app.code != platform::AxCode::Success || !app.value) return false;
        auto windows = roster_reader::read_element_list(tree, *app.value, platform::AxList::Windows, false);
        if (!windows || windows->size() != 1) return false;
        // Set only right before the answer true, so `window` holds a value whenever `listed` is
        // true.
        window = windows->front();
        return true;
      },
      std::chrono::seconds(30));
  if (!listed) return core::fail(fmt::format("the desktop lists no window of process {}", pid));
  return *window;
}

std::filesystem::path accessibility_fixture(std::string_view name) {
  return std::filesystem::path(QUORVIL_TEST_DIR) / "fixtures" / "accessibility" / std::string(name);
}

}  // namespace quorvil::testing
