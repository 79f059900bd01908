// Real AT-SPI for tests: a private desktop (Xvfb, a D-Bus session of its own whose
// accessibility bus the distribution's launcher starts on demand, settings kept in memory so
// no test writes the user's) in which one disabled test of this program runs, and a GTK
// window that shows an accessibility tree fixture, started as a browser's executable name.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/process.h"
#include "platform/accessibility/accessibility_tree.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// Whether the desktop's programs (dbus-run-session, the accessibility bus launcher) are here.
bool accessibility_desktop_available();
// Runs `child` to its end inside a private desktop and answers its output; with
// `window_manager`, openbox manages the desktop's windows, as on a person's desktop.
core::Result<core::ProcessOutput> run_in_accessibility_desktop(core::SpawnOptions child,
                                                               std::chrono::minutes deadline = std::chrono::minutes(3),
                                                               bool window_manager = false);

// The fixture window program copied under `name` ("chromium") into a folder of its own and
// started with `fixture` (a window element); ready once it has shown its window.
// `show(window)` replaces the window's children with those of another window element.
class AccessibleWindow {
 public:
  static core::Result<AccessibleWindow> start(const std::filesystem::path& fixture, std::string_view name = "chromium",
                                              bool bridge = true);
  AccessibleWindow(AccessibleWindow&&) noexcept = default;
  ~AccessibleWindow();
  int pid() const { return m_child.pid(); }
  core::Status show(const nlohmann::json& window);

 private:
  AccessibleWindow(std::unique_ptr<TempDir> folder, core::ChildProcess child)
      : m_folder(std::move(folder)), m_child(std::move(child)) {}
  std::unique_ptr<TempDir> m_folder;
  core::ChildProcess m_child;
};

// Waits until the desktop lists the process's application with one window, and answers it.
core::Result<platform::AxElement> wait_for_accessible_window(platform::AccessibilityTree& tree, int pid);

// The fixture's path under tests/fixtures/accessibility.
std::filesystem::path accessibility_fixture(std::string_view name);

}  // namespace quorvil::testing
