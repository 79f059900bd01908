// Turning the prepared start-up values into a running shell: the window definitions as the
// application uses them, the per-run invoke key, and the managed state in its fixed order.
#pragma once

#include <string>
#include <vector>

#include "app/configuration_values.h"
#include "commands/app_context.h"
#include "core/error.h"
#include "host/app_handle.h"
#include "host/managed_state.h"
#include "shell/shell.h"
#include "storage/storage_root.h"

namespace quorvil::app {

// The web views' profile: as each window declares it, or incognito for all (the UI self-check).
enum class WebViewProfile { AsDeclared, AllIncognito };

// Utility windows are created when first needed and keep their frame; frameless windows
// are transparent and take the first click; in the UI self-check every web view is incognito.
void adjust_window_definitions(std::vector<shell::WindowConfig>& windows, WebViewProfile profile);

// 16 bytes of the system's entropy source, Z85-encoded to 20 characters.
core::Result<std::string> make_invoke_key();

// Registers the managed state objects in their fixed order.
void register_managed_states(host::StateRegistry& states, const ConfigurationValues& configuration,
                             const storage::StorageRoot& sessions_root);

// The account switch the account check reaches, the running chat turns its busy check asks
// (registered after the ChatCancelState), and the sign-in's wait for the browser
// (QUORVIL_LOGIN_CALLBACK_WAIT_MS, a test setting, shortens it).
void register_account_states(host::AppHandle app);

// The recordings' participant observation: the reader this program starts as its child,
// and what it read shown in the recording bar.
void register_participant_observation(host::AppHandle app);

// Opens the windows whose definition asks to be created at start.
void create_start_windows(shell::Shell& shell, const std::vector<shell::WindowConfig>& windows);

// Builds the application context from the compiled-in assets on a thread of its own with an
// 8 MiB stack, as the context builder needs; the start stops when that thread fails.
std::shared_ptr<const commands::AppContext> build_context_on_large_stack();

// What the shell is handed before its first window.
struct ShellWiring {
  std::string invoke_key;
  bool developer_mode = false;
  shell::InvokeHandler on_invoke;
  // What the page-load handler acts on.
  host::AppHandle app;
};
shell::ShellSetup make_shell_setup(const commands::AppContext& context, ShellWiring wiring);
// The events that wait while the window of a page listening to them is hidden (see
// shell/waiting_events.h): the live lines.
std::vector<shell::WaitingEventRule> waiting_page_events();

// Makes the running application the desktop's handler of its URL scheme (first run, or a
// run from another place); failures are only logged.
void register_url_scheme_handler();

}  // namespace quorvil::app
