// Quitting and starting the program again, after the person granted capture permissions: a
// small shell script outlives this process, waits until it has ended and starts the same
// executable again. Refused like an account switch while account-scoped work runs or a
// meeting is busy; from the moment it goes on it holds the account-switch lock until the end.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::app {

// $1 the pid to wait for (at most 1200 polls, 0.1 s apart, else exit 1), $2 what to start.
inline constexpr std::string_view kRelaunchScript =
    "\ncount=0\nwhile /bin/kill -0 \"$1\" 2>/dev/null; do\n  count=$((count + 1))\n  [ \"$count\" -lt 1200 ] || exit "
    "1\n  /bin/sleep 0.1\ndone\nexec \"$2\"\n";
inline constexpr std::string_view kRelaunchScriptName = "quorvil-permission-relaunch";

inline constexpr std::string_view kRunningAppUnknown = "Could not locate the running Quorvil app";
inline constexpr std::string_view kRunningAppReplaced = "Application bundle unavailable";
inline constexpr std::string_view kInstalledAppMissing = "Could not locate the installed Quorvil app";
inline constexpr std::string_view kRestartNotPrepared = "Could not prepare Quorvil restart";

using AppResolver = std::function<core::Result<std::filesystem::path>()>;

// The running executable (/proc/self/exe): unreadable, or replaced since it started.
core::Result<std::filesystem::path> resolve_running_app_bundle();
// `link` as /proc/self/exe reads: " (deleted)" at its end marks a replaced file.
core::Result<std::filesystem::path> running_app_from_link(const std::filesystem::path& link);

// Starts the script detached (own session, null standard streams, no other open file of this
// process, this environment and working directory) to wait for `pid` and start `program`.
core::Status spawn_relaunch_script(long pid, const std::filesystem::path& program);

// On success the process ends with status 0 and nothing is answered.
core::Task<core::Status> relaunch_application(host::AppHandle app, AppResolver resolver);

core::Task<core::Result<core::Json>> restart_for_capture_permissions(host::AppHandle app);

}  // namespace quorvil::app
