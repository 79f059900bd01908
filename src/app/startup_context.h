// The values one start-up step hands to the next: the process's arguments, the windows, the
// shell, the shared HTTP client, the configuration and the managed state they end up in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/configuration_values.h"
#include "app/event_bridge.h"
#include "commands/app_context.h"
#include "host/app_handle.h"
#include "host/managed_state.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "storage/storage_root.h"

namespace quorvil::core::net {
class HttpClient;
}

namespace quorvil::app {

// Values carried from one start-up step to the next; they end up in the managed state.
struct StartupContext {
  // The process's arguments, the program's path first.
  std::vector<std::string> arguments;
  // The folder the process was started in (the start may change it).
  std::string launch_directory;
  bool developer_mode = false;
  bool ui_check_mode = false;
  // The companion bridge's token, as the environment held it at the start.
  std::optional<std::string> bridge_token;
  std::vector<shell::WindowConfig> windows;
  std::string invoke_key;
  std::optional<storage::StorageRoot> sessions_root;
  std::unique_ptr<shell::Shell> shell;
  std::shared_ptr<core::net::HttpClient> http_client;  // shared by all commands and the account
  host::StateRegistry states;
  ConfigurationValues configuration;
  std::shared_ptr<const commands::AppContext> app_context;
  std::unique_ptr<shell::SingleInstance> single_instance;
  // The event broadcast channel: its sending side is the event bridge of the managed state,
  // its one receiver the forwarding task the set-up hook starts.
  std::shared_ptr<EventBridge> event_bridge;

  host::AppHandle handle() { return host::AppHandle{shell.get(), &states}; }
};

}  // namespace quorvil::app
