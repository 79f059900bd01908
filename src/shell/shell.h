// The desktop shell as the rest of the program sees it: windows by label, events to the web
// views, work handed to the main thread, and the event loop. The GTK implementation and the
// headless one (tests, self-checks, no display) both live under src/shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url = "index.html";
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool create = true;       // opened at start
  bool visible = false;     // shown when opened
  bool decorations = true;  // system frame
  bool transparent = false;
  bool accept_first_mouse = false;
  bool incognito = false;   // a web view that keeps no data
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool center = false;
};

enum class RunEventKind {
  Ready,          // the loop has started
  ExitRequested,  // someone asked the application to quit (menu, signal)
  Reopen,         // the application was activated again (there is no Dock here; kept for parity)
  Exit,           // the loop is about to end
};

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::optional<int> requested_code;  // ExitRequested
  bool has_visible_windows = false;   // Reopen
};

using RunEventHandler = std::function<void(const RunEvent&)>;

class Shell {
 public:
  virtual ~Shell() = default;

  virtual bool window_exists(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual core::Result<bool> is_window_visible(std::string_view label) const = 0;
  virtual core::Status create_window(const WindowConfig& config) = 0;
  virtual core::Status show_window(std::string_view label) = 0;
  virtual core::Status hide_window(std::string_view label) = 0;
  virtual core::Status unminimize_window(std::string_view label) = 0;
  virtual core::Status focus_window(std::string_view label) = 0;
  virtual core::Status close_window(std::string_view label) = 0;

  // Sends a named event with a JSON payload to every web view, or to the window `label`.
  virtual core::Status emit_all(std::string_view event, const core::Json& payload) = 0;
  virtual core::Status emit_to(std::string_view label, std::string_view event, const core::Json& payload) = 0;

  // Queues `task` to run on the main thread; fails once the loop has ended.
  virtual core::Status run_on_main_thread(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;

  // Runs the event loop on the calling thread until the application ends; answers the exit
  // code. `handler` receives every run event on the main thread.
  virtual int run(RunEventHandler handler) = 0;
  // Asks the loop to end; the handler sees ExitRequested first.
  virtual void request_exit(std::optional<int> code) = 0;
};

}  // namespace quorvil::shell
