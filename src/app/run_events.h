// What the application does on life-cycle events of the shell, on a reopen (a second
// launch), and when the front end asks it to quit.
#pragma once

#include <functional>
#include <string_view>

#include "app/sidecar_manager_state.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "shell/close_requests.h"
#include "shell/shell.h"

namespace quorvil::app {

enum class ReopenSource {
  SecondInstance = 0,  // a second launch reached the running application
  MacReopen = 1,       // the application was activated again by the desktop
};

std::string_view reopen_source_name(ReopenSource source);

// The run-event handler given to the shell; called on the main thread.
void handle_run_event(host::AppHandle app, const shell::RunEvent& event);

// Brings the main window back and leaves incognito mode; callable from any thread.
void handle_reopen(host::AppHandle app, ReopenSource source);

// The `exit_app` command: logs, stops every sidecar and ends this program's own agent servers
// still listening on a sidecar's port (stop_sidecars_for_exit), and ends the process with
// status 0; never answers.
core::Task<void> exit_app(host::AppHandle app, std::shared_ptr<SidecarManagerState> sidecarManager);

// The close of the main window starts shutdown_task ending the process, unless meeting
// detection keeps the program running in the tray; the suggestion window's close clears the
// suggestions and keeps the window; the calendar window's close forgets its requests. Other
// windows close and start nothing.
shell::CloseAnswer handle_close_requested(host::AppHandle app, std::string_view label);

// How a shutdown ends once every sidecar is stopped: there, or with this program's own agent
// servers ended too and the process ended.
enum class ShutdownEnd { SidecarsStopped, ExitProcess };

// What a window's close starts.
core::Task<void> shutdown_task(std::shared_ptr<sidecars::SidecarManager> manager, ShutdownEnd end);

// The exit's steps before the process ends: every sidecar of the manager stopped, then on each
// port a sidecar was registered for, the opencode listeners that are children of this program
// ended (one the manager let go). Nothing of another program is signalled: its agent server
// on the agent port 4096, or on the key file's port, keeps running.
core::Task<void> stop_sidecars_for_exit(std::shared_ptr<sidecars::SidecarManager> manager);

// Runs the shell's event loop with handle_run_event. The loop ends when the shell is asked to
// quit, which here is SIGINT or SIGTERM; the exit's steps then run as for the exit command
// (stop_sidecars_for_exit with the managed sidecar manager), `before_end` runs, and the
// process ends with the loop's status.
[[noreturn]] void run_until_exit(host::AppHandle app, const std::function<void()>& before_end = {});

// Ends the process with status 0 after flushing standard output.
[[noreturn]] void exit_process();

// The compiled-in definition of the main window, used to rebuild it on a reopen. Set by the
// start-up sequence once the application context is known.
void set_main_window_definition(std::optional<shell::WindowConfig> config);

}  // namespace quorvil::app
