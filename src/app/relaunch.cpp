/*
 * Restarts the program by handing over to a detached shell script. relaunch_application takes the
 * account-switch lock and the recording transition lock before it asks for busy work, then
 * resolves the executable, stops the sidecars, starts the script and ends the process. The path is
 * resolved before any sidecar is stopped, so a replaced executable refuses the restart while
 * everything still runs.
 */
#include "app/relaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "account_switch/busy_check.h"
#include "app/bridge_token.h"
#include "app/run_events.h"
#include "app/sidecar_manager_state.h"
#include "core/environment.h"
#include "core/log.h"
#include "host/transition_lock.h"
#include "storage/account_switch_lock.h"

namespace quorvil::app {
namespace {

constexpr std::string_view kRelaunchTarget = "quorvil_lib::commands::account_switch";

bool executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// Judges the text alone, without touching the file: "/opt/q/app" comes back unchanged, "/opt/q/app
// (deleted)" fails as replaced, and an empty link fails as unknown.
core::Result<std::filesystem::path> running_app_from_link(const std::filesystem::path& link) {
  const std::string text = link.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.empty()) return core::fail(std::string(kRunningAppUnknown));
  if (text.ends_with(kDeleted)) return core::fail(std::string(kRunningAppReplaced));
  return link;
}

core::Result<std::filesystem::path> resolve_running_app_bundle() {
  std::error_code error;
  auto link = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return core::fail(std::string(kRunningAppUnknown));
  return running_app_from_link(link);
}

core::Status spawn_relaunch_script(long pid, const std::filesystem::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return core::fail(std::string(kRestartNotPrepared));
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return core::fail(std::string(kRestartNotPrepared));
  }
  // A session of its own detaches the script from this process's terminal and process group. From
  // here on, the first failed call turns prepared false and the later ones are skipped.
  bool prepared = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0;
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    prepared = prepared &&
               posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                                0) == 0;
  }
  // Nothing else of this process goes along: an inherited lock, socket or pipe would outlive it
  // in the script and in the program started again.
  prepared = prepared && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  // argv needs writable characters, so each argument lives in a local that must outlast
  // posix_spawn. After -c and the script, the name becomes $0, the pid $1 and the program $2.
  std::string script(kRelaunchScript);
  std::string name(kRelaunchScriptName);
  std::string pid_text = std::to_string(pid);
  std::string target = program.string();
  char shell[] = "/bin/sh";
  char dash_c[] = "-c";
  char* argv[] = {shell, dash_c, script.data(), name.data(), pid_text.data(), target.data(), nullptr};
  auto entries = core::environment_entries();
  if (auto token = kept_bridge_token()) entries.push_back(fmt::format("{}={}", kBridgeTokenVariable, *token));
  std::vector<char*> envp;
  // The pointers refer into entries, which must not grow or change after this loop; that is why
  // the token is appended first.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn returns an error number instead of setting errno, so zero alone means success; -1
  // stands for a failed preparation.
  const int spawned = prepared ? posix_spawn(&child, shell, &actions, &attributes, argv, envp.data()) : -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return core::fail(std::string(kRestartNotPrepared));
  return core::ok();
}

core::Task<core::Status> relaunch_application(host::AppHandle app, AppResolver resolver) {
  // Neither lock is waited for: a held one refuses the restart with the matching busy message.
  auto write = storage::try_acquire_account_switch_write_guard();
  if (!write) co_return core::fail(std::string(account_switch::kBusyChat));
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return core::fail(std::string(account_switch::kBusyRecording));
  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  if (auto busy = co_await account_switch::account_busy_reason(app); busy) co_return core::fail(std::move(*busy));
  auto program = QV_CO_TRY(resolver());
  auto& sidecars = app.states->state<SidecarManagerState>();
  co_await shutdown_task(sidecars.manager, ShutdownEnd::SidecarsStopped);
  if (!executable_file(program)) co_return core::fail(std::string(kInstalledAppMissing));
  // The script has to start while this process still lives, as nothing runs after exit_process.
  // Its 1200 polls of 0.1 s leave about two minutes for the end.
  QV_CO_TRY(spawn_relaunch_script(static_cast<long>(::getpid()), program));
  core::log::info(kRelaunchTarget, "relaunch: restart script started", {{"program", program.string()}});
  // The locks stay held: the process ends with them.
  exit_process();
}

// Only a failure ever comes back from relaunch_application; the null answer merely completes the
// signature.
core::Task<core::Result<core::Json>> restart_for_capture_permissions(host::AppHandle app) {
  auto relaunched = co_await relaunch_application(std::move(app), &resolve_running_app_bundle);
  QV_CO_TRY(std::move(relaunched));
  co_return core::Json(nullptr);
}

}  // namespace quorvil::app
