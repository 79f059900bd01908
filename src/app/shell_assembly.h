// Turning the prepared start-up values into a running shell: the window definitions as the
// application uses them, the per-run invoke key, and the managed state in its fixed order.
#pragma once

#include <string>
#include <vector>

#include "app/configuration_values.h"
#include "app/managed_state.h"
#include "core/error.h"
#include "sessions/storage_root.h"
#include "shell/shell.h"

namespace quorvil::app {

// Utility windows are created when first needed and keep their frame; frameless windows
// are transparent and take the first click; in the UI self-check every web view is incognito.
void adjust_window_definitions(std::vector<shell::WindowConfig>& windows, bool ui_check_mode);

// 16 bytes of the system's entropy source, Z85-encoded to 20 characters.
core::Result<std::string> make_invoke_key();

// Registers the managed state objects in their fixed order.
void register_managed_states(StateRegistry& states, const ConfigurationValues& configuration,
                             const sessions::StorageRoot& sessions_root);

// Opens the windows whose definition asks to be created at start.
void create_start_windows(shell::Shell& shell, const std::vector<shell::WindowConfig>& windows);

}  // namespace quorvil::app
