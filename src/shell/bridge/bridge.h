// The native end of the page bridge: checks each request of a page (the per-run invoke
// key, the page's origin, the window permissions for the shell's own operations), runs the
// shell's operations and hands program commands to the application's handler. Independent
// of the window system: the GTK shell carries messages to it, tests call it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/event_listeners.h"
#include "shell/shell.h"

namespace quorvil::shell {

// The application's own pages are served under this scheme and host.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";

bool is_own_page(std::string_view url);

struct BridgeCall {
  std::string window_label;
  std::string webview_label;
  std::string page_url;
};

// Delivers one answer to the calling page: `id` is the call's callback id (ok) or error id.
// Callable from any thread.
using BridgeAnswer = std::function<void(std::uint32_t id, std::string json)>;

class Bridge {
 public:
  struct Hooks {
    // Starts a program detached (the URL opener uses xdg-open).
    std::function<core::Status(const std::vector<std::string>& argv)> launch;
    // Runs a program and answers its verdict (showing a folder uses xdg-open); it may take a
    // few seconds and runs off the calling thread.
    std::function<core::Status(const std::vector<std::string>& argv)> run_for_verdict;
    // Starts the application again with its original arguments.
    std::function<core::Status()> restart;
    // Opens or closes the web inspector of a web view (developer mode only).
    std::function<core::Status(std::string_view webview)> toggle_devtools;
  };

  Bridge(Shell& shell, const ShellSetup& setup, Hooks hooks);

  // One message as the page posted it.
  void handle(const BridgeCall& call, std::string_view message, const BridgeAnswer& answer);

  EventListeners& listeners() { return m_listeners; }

 private:
  core::Result<core::Json> run_operation(const BridgeCall& call, std::string_view operation, const core::Json& args);
  core::Result<core::Json> app_operation(std::string_view name, const core::Json& args);
  core::Result<core::Json> event_operation(const BridgeCall& call, std::string_view name, const core::Json& args);
  core::Result<core::Json> window_operation(const BridgeCall& call, std::string_view name, const core::Json& args);
  core::Result<core::Json> webview_operation(const BridgeCall& call, std::string_view name, const core::Json& args);
  core::Result<core::Json> path_operation(std::string_view name, const core::Json& args);
  core::Result<core::Json> opener_operation(std::string_view name, const core::Json& args);
  // Shows a file's folder (or a folder) in the file manager and answers the opener's verdict.
  void reveal_item(const core::Json& args, std::uint32_t ok_id, std::uint32_t error_id, const BridgeAnswer& answer);
  core::Result<core::Json> shell_operation(std::string_view name, const core::Json& args);

  Shell& m_shell;
  const ShellSetup& m_setup;
  Hooks m_hooks;
  EventListeners m_listeners;
};

}  // namespace quorvil::shell
