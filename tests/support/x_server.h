// A private X server (Xvfb) on a display number it picks itself, optionally with openbox as
// the window manager (a bare Xvfb has no work area and no stacking). Stopped on destruction.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// The screen of the server, and the space the window manager keeps free at its top and
// bottom edges (as panels take it), which leaves the rest as the work area.
struct XScreen {
  int width = 1440;
  int height = 900;
  int top_margin = 0;
  int bottom_margin = 0;
  bool operator==(const XScreen&) const = default;
};

class XServer {
 public:
  static core::Result<std::unique_ptr<XServer>> start(bool window_manager, XScreen screen = {});
  ~XServer();
  // Signals the server and the window manager to end without waiting for them; for a
  // process that ends right after.
  void signal_end();

  // ":<n>"
  const std::string& display() const { return m_display; }
  // The X server's process (a benchmark counts its processor time).
  pid_t server_pid() const { return m_server->pid(); }
  // Saves the whole screen as a PNG.
  core::Status screenshot(const std::filesystem::path& png) const;
  // Saves the part of the screen of `width` by `height` pixels from (x, y) as a PNG.
  core::Status screenshot(const std::filesystem::path& png, int x, int y, int width, int height) const;
  // The colour of one screen pixel as "#RRGGBB".
  core::Result<std::string> pixel(int x, int y) const;
  // The top-level windows the window manager keeps, bottom first (_NET_CLIENT_LIST_STACKING).
  core::Result<std::vector<std::uint64_t>> stacking() const;
  // The window the window manager made the active one (_NET_ACTIVE_WINDOW), 0 for none.
  core::Result<std::uint64_t> active_window() const;
  // Presses `keys` (xdotool's names, such as "ctrl+v") as the keyboard does, in the mapped
  // window titled `title` once the window manager has made it the active window.
  core::Status press(const std::string& title, const std::string& keys) const;
  // Moves the pointer to (x, y) on the screen, as the mouse does, and waits until it is there.
  core::Status move_pointer(int x, int y) const;
  // Presses (true) or releases the pointer's first button where the pointer is, as the mouse
  // does.
  core::Status pointer_button(bool down) const;
  // Stops (true) or continues (false) the window manager, so that the program's requests to it
  // wait and are answered one after the other once it goes on. Holding returns once it has
  // stopped.
  core::Status hold_window_manager(bool held) const;

 private:
  XServer() = default;
  std::string m_display;
  std::optional<TempDir> m_config;
  std::optional<core::ChildProcess> m_server;
  std::optional<core::ChildProcess> m_window_manager;
};

// Where the tests put their screenshots: <build folder>/screenshots, made when first asked for
// (a test that pictures with the X tools may be the first of a fresh build).
std::filesystem::path screenshot_folder();

}  // namespace quorvil::testing
