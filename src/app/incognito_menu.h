// The incognito tray's menu as the program runs it: each item's action, the recording action
// task (the same command bodies the front end runs) and the exit; and the hooks that hand the
// menu's texts, this handler and the calendar window's hide down to incognito mode.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::app {

// Acts only while incognito mode is on, on ids beginning with "incognito-"; one tray action
// runs at a time. Never waits.
void handle_incognito_menu_event(host::AppHandle app, std::string_view item_id);

// Runs "start", "pause", "resume" or anything else as finish, then reports a failure on
// standard error and in the tray's tooltip.
core::Task<void> run_incognito_action(host::AppHandle app, std::string action);

// The explicit exit of the exit command: the process ends.
core::Task<void> quit_from_incognito(host::AppHandle app);

// Installs the hooks on the managed incognito state; called once at start.
void install_incognito_hooks(host::AppHandle app);

}  // namespace quorvil::app
