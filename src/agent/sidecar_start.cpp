#include "agent/sidecar_start.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

#include "agent/agent_home.h"
#include "agent/agent_http.h"
#include "agent/agent_health.h"
#include "agent/agent_log_events.h"
#include "agent/mounted_ui_step.h"
#include "agent/shared_cache_seed.h"
#include "agent/managed_sidecar.h"
#include "agent/sidecar_scope.h"
#include "agent/standalone_isolation.h"
#include "agent/verified_routing.h"
#include "core/async_lock.h"
#include "core/log.h"
#include "core/replace_file.h"
#include "diagnostics/console_trace.h"
#include "host/check_seam.h"
#include "sidecars/process_control.h"
#include "sidecars/socket_table.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
constexpr int kPatientAttempts = 2;
constexpr int kSilencePolls = 20;
constexpr int kReapPolls = 8;

void start_stderr_line(const std::string& line) {
  diagnostics::trace_line(line, core::log::Level::Info, diagnostics::TraceStream::Err);
}

AgentError start_failed(std::string detail) {
  return AgentError{AgentError::Kind::SidecarStartFailed, std::move(detail)};
}

core::AsyncMutex& start_lock() {
  static core::AsyncMutex lock;
  return lock;
}

// Up to two health requests of 10 s (`patient_probe_timeout`), 1 s apart
// (`patient_probe_pause`): a busy server is not taken for a dead one.
core::Task<bool> patient_reprobe(const OpencodeAgentService& service) {
  for (int attempt = 1; attempt <= kPatientAttempts; ++attempt) {
    auto answer = co_await service.http->send(agent_request(service, "GET", "/global/health", "", service.patient_probe_timeout));
    if (answer && answer->success()) co_return true;
    if (attempt < kPatientAttempts) co_await core::sleep_for(service.patient_probe_pause);
  }
  co_return false;
}

core::Task<bool> port_answers(const OpencodeAgentService& service) {
  const bool healthy = co_await health_check(service);
  co_return healthy;
}

// What fails a start that finds the port held by a process this program did not start: such a
// process is never signalled, and no keys or prompts go to it.
AgentError held_by_another_program(std::uint16_t port, bool agent_server) {
  return start_failed(fmt::format("Port {} is held by another program{}; choose another port with [opencode] port "
                                  "in the key file",
                                  port, agent_server ? "'s agent server" : ""));
}

void log_foreign_listener(std::uint32_t pid, std::uint16_t port) {
  core::log::warn(kStartTarget, fmt::format("Process {} holds port {} but was not started by this program; leaving "
                                            "it alone",
                                            pid, port));
}

// The first listener on the service's port that this program did not start (by pid, as the exit
// sweep decides), none when every one is its own or nobody listens. The manager's child seen
// holding the port's listening socket answers without lsof: nothing else can listen beside it.
core::Task<AgentResult<std::optional<std::uint32_t>>> foreign_listener(const OpencodeAgentService& service) {
  auto pid = co_await managed_pid(service.sidecar_manager, "opencode");
  if (pid && sidecars::child_of_this_process(*pid)) {
    const bool holds = co_await sidecars::process_listens_on(*pid, service.port);
    if (holds) co_return std::nullopt;
  }
  auto listeners = co_await sidecars::list_port_listeners(service.port);
  if (!listeners) {
    co_return std::unexpected(start_failed(
        fmt::format("failed to inspect listener on port {}: {}", service.port, listeners.error().message)));
  }
  for (std::uint32_t listener : *listeners) {
    if (!sidecars::child_of_this_process(listener)) co_return listener;
  }
  co_return std::nullopt;
}

core::Task<AgentResult<void>> replace_sidecar(OpencodeAgentService service) {
  core::log::info(kStartTarget, fmt::format("{} (tree-kills the running sidecar, then respawns)", kStartReplace));
  core::log::warn(kStartTarget, fmt::format("Healthy Opencode sidecar on port {} does not match Velterand-managed "
                                            "runtime; replacing it",
                                            service.port));
  start_stderr_line(fmt::format("[opencode] REPLACING sidecar on port {}: healthy but does not match expected "
                          "runtime/provider state",
                          service.port));
  auto pid = co_await managed_pid(service.sidecar_manager, "opencode");
  if (pid) {
    auto killed = co_await sidecars::kill_process_tree(*pid, service.kill_grace);
    if (!killed) {
      core::log::warn(kStartTarget, fmt::format("Failed to tree-kill managed opencode pid {}: {}", *pid,
                                                killed.error().message));
    }
  }
  set_managed_scope(std::nullopt);
  if (service.sidecar_manager) {
    auto stopped = co_await service.sidecar_manager->stop_sidecar("opencode");
    (void)stopped;
  }
  bool answering = co_await port_answers(service);
  if (answering) {
    // Whatever still answers: this program's own opencode listeners are ended; another
    // program's fails the start at once, and anything else of its own keeps the port, which
    // fails the replacement below.
    auto listeners = co_await sidecars::list_port_listeners(service.port);
    std::optional<AgentError> failure;
    if (!listeners) {
      failure = start_failed(fmt::format("failed to inspect listener on port {}: {}", service.port,
                                         listeners.error().message));
    } else {
      for (std::uint32_t listener : *listeners) {
        if (!sidecars::child_of_this_process(listener)) {
          log_foreign_listener(listener, service.port);
          co_return std::unexpected(held_by_another_program(service.port, true));
        }
        const bool ours = co_await sidecars::is_own_opencode_process(listener);
        if (!ours) {
          core::log::warn(kStartTarget, fmt::format("Process {} holds port {} but is not this user's opencode; "
                                                    "leaving it alone",
                                                    listener, service.port));
          continue;
        }
        auto killed = co_await sidecars::kill_process_tree(listener, service.kill_grace);
        if (!killed) {
          failure = start_failed(fmt::format("failed to terminate stale opencode pid {} on port {}: {}", listener,
                                             service.port, killed.error().message));
          break;
        }
      }
    }
    if (failure) {
      core::log::warn(kStartTarget,
                      fmt::format("Best-effort termination of stale opencode listener failed: {}", failure->message()));
    }
    for (int poll = 0; poll < kSilencePolls && answering; ++poll) {
      answering = co_await port_answers(service);
      if (answering) co_await core::sleep_for(250ms);
    }
    if (answering) {
      co_return std::unexpected(
          start_failed(fmt::format("failed to replace stale opencode sidecar on port {}", service.port)));
    }
  }
  co_return co_await spawn_sidecar(std::move(service));
}

core::Task<AgentResult<void>> heal_and_spawn(OpencodeAgentService service) {
  core::log::info(kStartTarget, fmt::format("{} (sidecar considered dead/wedged)", kStartHealAndSpawn));
  auto listeners = co_await sidecars::list_port_listeners(service.port);
  if (!listeners) {
    core::log::warn(kStartTarget, fmt::format("Failed to inspect listeners on port {}: {}", service.port,
                                              listeners.error().message));
  } else {
    bool reaped = false;
    for (std::uint32_t listener : *listeners) {
      const bool opencode = co_await sidecars::is_opencode_process(listener);
      if (!sidecars::child_of_this_process(listener)) {
        log_foreign_listener(listener, service.port);
        co_return std::unexpected(held_by_another_program(service.port, opencode));
      }
      if (!opencode) {
        core::log::warn(kStartTarget, fmt::format("Process {} holds port {} but is not opencode; leaving it alone",
                                                  listener, service.port));
        continue;
      }
      if (!sidecars::owned_by_this_user(listener)) {
        core::log::warn(kStartTarget, fmt::format("Process {} holds port {} but belongs to another user; leaving it "
                                                  "alone",
                                                  listener, service.port));
        continue;
      }
      core::log::warn(kStartTarget, fmt::format("Reaping stale opencode pid {} holding port {} without serving health",
                                                listener, service.port));
      start_stderr_line(fmt::format("[opencode] REAPING stale opencode pid {} holding port {} without serving health",
                              listener, service.port));
      auto killed = co_await sidecars::kill_process_tree(listener, service.kill_grace);
      if (!killed) {
        core::log::warn(kStartTarget,
                        fmt::format("Failed to terminate stale opencode pid {}: {}", listener, killed.error().message));
      } else {
        reaped = true;
      }
    }
    for (int poll = 0; reaped && poll < kReapPolls; ++poll) {
      auto left = co_await sidecars::list_port_listeners(service.port);
      if (left && left->empty()) break;
      co_await core::sleep_for(250ms);
    }
  }
  if (service.sidecar.environment.find("OPENCODE_PURE") != nullptr) {
    sidecars::remove_empty_opencode_db(opencode_home_dir() / service.account_scope / ".local" / "share" / "opencode" /
                                       "opencode.db");
  }
  co_return co_await spawn_sidecar(std::move(service));
}

core::Task<AgentResult<void>> normal_flow(OpencodeAgentService service, std::string directory) {
  const bool quick = co_await health_check(service);
  bool healthy = quick;
  if (!quick) {
    forget_verified_routing(service.base_url);
    auto listeners = co_await sidecars::list_port_listeners(service.port);
    if (listeners && !listeners->empty()) {
      start_stderr_line(fmt::format("[opencode] port {} has a listener but failed the quick health probe; re-probing "
                              "patiently",
                              service.port));
      healthy = co_await patient_reprobe(service);
      if (healthy) {
        start_stderr_line("[opencode] patient re-probe succeeded; sidecar is busy, not dead");
      } else {
        start_stderr_line(fmt::format("[opencode] patient re-probe failed; treating listener on port {} as wedged",
                                service.port));
      }
    }
  }
  core::log::info(kStartTarget, fmt::format("[dev-479] start(): health_check={} healthy={} scope={}", quick, healthy,
                                            current_account_scope()));
  if (!healthy) co_return co_await heal_and_spawn(std::move(service));
  // Keys and prompts go only to a server this program started: another program's is neither
  // adopted nor replaced.
  auto found = co_await foreign_listener(service);
  const std::optional<std::uint32_t> foreign = QV_CO_TRY(std::move(found));
  if (foreign) {
    log_foreign_listener(*foreign, service.port);
    co_return std::unexpected(held_by_another_program(service.port, true));
  }
  auto checked = co_await running_sidecar_matches_expected_state(service, std::move(directory));
  const bool expected = QV_CO_TRY(std::move(checked));
  if (!expected) co_return co_await replace_sidecar(std::move(service));
  core::log::info(kStartTarget, fmt::format("{} (no console tools spawned beyond the checks above)", kStartAdopt));
  core::log::info(kStartTarget, fmt::format("Opencode is already running on port {}", service.port));
  co_return AgentResult<void>{};
}

// The self-check variants: a sidecar is used only when this process's manager owns it for
// the current account; nothing that listens is ever ended. The mounted variant keeps a copy of
// the service for the check and ends with the check's fixture step; the capture variant asks
// its guard again once the sidecar is settled.
enum class StrictVariant { Standalone, Mounted, Capture };

// The mounted check's fixture step, after the server was found to be its own.
core::Task<AgentResult<void>> run_mounted_step(const std::optional<MountedUiStep>& step, OpencodeAgentService service) {
  if (!step) co_return std::unexpected(start_failed(std::string(kMountedUiStepMissing)));
  if (auto code = co_await step->register_agents(std::move(service))) co_return std::unexpected(start_failed(*code));
  co_return AgentResult<void>{};
}

core::Task<AgentResult<void>> strict_flow(OpencodeAgentService service, std::string directory, StrictVariant variant) {
  const std::string_view name = variant == StrictVariant::Standalone ? "Standalone" : "Mounted UI";
  // The UI self-check keeps the server it starts, mounted or capturing, for its finish to stop.
  const std::optional<MountedUiStep> mounted = variant != StrictVariant::Standalone ? mounted_ui_step() : std::nullopt;
  const auto keep = [&] {
    if (mounted && mounted->keep_service) mounted->keep_service(service);
  };
  auto pid = co_await managed_pid(service.sidecar_manager, "opencode");
  if (pid) {
    keep();
    auto checked_owner = co_await guarded_sidecar_scope_check(service);
    const bool owned = QV_CO_TRY(std::move(checked_owner));
    if (!owned) co_return std::unexpected(start_failed(fmt::format("{} owned sidecar changed", name)));
    auto checked_state = co_await running_sidecar_matches_expected_state(service, std::move(directory));
    const bool expected = QV_CO_TRY(std::move(checked_state));
    if (!expected) co_return std::unexpected(start_failed(fmt::format("{} owned sidecar changed", name)));
    if (variant == StrictVariant::Standalone) co_return AgentResult<void>{};
  } else {
    auto listeners = co_await sidecars::list_port_listeners(service.port);
    if (!listeners) co_return std::unexpected(start_failed(fmt::format("{} listener inspection failed", name)));
    if (!listeners->empty()) co_return std::unexpected(start_failed(fmt::format("{} port is occupied", name)));
    keep();
    auto spawned = co_await spawn_sidecar(service);
    if (!spawned) co_return spawned;
  }
  auto checked_owner = co_await guarded_sidecar_scope_check(service);
  const bool owned = QV_CO_TRY(std::move(checked_owner));
  if (!owned) co_return std::unexpected(start_failed(fmt::format("{} child does not own its listener", name)));
  if (variant == StrictVariant::Mounted) co_return co_await run_mounted_step(mounted, std::move(service));
  if (variant == StrictVariant::Capture) {
    if (auto refused = host::check_seam().refuse_confined_agent_work(service.port)) {
      co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, std::string(*refused)});
    }
  }
  co_return AgentResult<void>{};
}

// An earlier run's grants would otherwise stay in force for the new server.
void reset_user_grants(const OpencodeAgentService& service) {
  const std::string* grants = service.sidecar.environment.find("QUORVIL_USER_GRANTS_FILE");
  if (grants == nullptr) return;
  if (auto written = core::replace_file(*grants, "[]", 0600); !written) {
    core::log::warn(kStartTarget, fmt::format("Failed to reset user path grants {}: {}", *grants,
                                              written.error().message));
  }
}

}  // namespace

core::Task<AgentResult<void>> spawn_sidecar(OpencodeAgentService service) {
  if (service.launch_error) co_return std::unexpected(start_failed(*service.launch_error));
  if (!service.sidecar_manager) co_return std::unexpected(start_failed("no sidecar manager"));
  forget_verified_routing(service.base_url);
  auto seed = [] {
    // A seed that fails, however it fails, only costs the new server its downloads.
    try {
      seed_shared_cache(shared_cache_dir());
    } catch (const std::exception& error) {
      core::log::warn(kStartTarget, fmt::format("shared cache seed ended abnormally: {}", error.what()));
    }
  };
  co_await core::Runtime::global().run_blocking(std::move(seed));
  reset_user_grants(service);
  // The new server takes the place of the one the manager holds, wherever that one listens (the
  // key file's port may have changed since it started): one agent server runs for the program.
  auto replaced = co_await service.sidecar_manager->stop_sidecar("opencode");
  (void)replaced;
  co_await service.sidecar_manager->register_sidecar(service.sidecar);
  auto started = co_await service.sidecar_manager->start_sidecar("opencode");
  if (started) {
    set_managed_scope(service.account_scope);
    core::log::info(kStartTarget, fmt::format("Opencode sidecar started successfully on port {}", service.port));
    co_return AgentResult<void>{};
  }
  const std::string failure = started.error().message();
  core::log::error(kStartTarget, fmt::format("Failed to start Opencode sidecar: {}", failure));
  const bool answering = co_await health_check(service);
  if (answering) {
    // Only a server this program started may be taken as running externally: the keys go to it.
    auto listeners = co_await sidecars::list_port_listeners(service.port);
    if (listeners && !listeners->empty()) {
      auto foreign = std::ranges::find_if(*listeners,
                                          [](std::uint32_t pid) { return !sidecars::child_of_this_process(pid); });
      if (foreign == listeners->end()) {
        core::log::info(kStartTarget,
                        fmt::format("Opencode appears to be running externally on port {}", service.port));
        co_return AgentResult<void>{};
      }
      log_foreign_listener(*foreign, service.port);
      co_return std::unexpected(held_by_another_program(service.port, true));
    }
  }
  co_return std::unexpected(start_failed(failure));
}

core::Task<AgentResult<void>> stop(OpencodeAgentService service) {
  core::log::info(kStartTarget, "Stopping Opencode agent service via SidecarManager");
  // A start in progress (the account switch's pre-warm) registers its server only part-way:
  // stopping before it has would find nothing and leave the server it then starts running.
  auto guard = co_await start_lock().lock();
  set_managed_scope(std::nullopt);
  if (!service.sidecar_manager) co_return std::unexpected(AgentError{AgentError::Kind::SidecarNotRunning, {}});
  auto stopped = co_await service.sidecar_manager->stop_sidecar("opencode");
  if (!stopped) {
    const std::string failure = stopped.error().message();
    core::log::warn(kStartTarget, fmt::format("Failed to stop Opencode sidecar (may have been managed externally): {}",
                                              failure));
    co_return std::unexpected(AgentError{AgentError::Kind::Other, failure});
  }
  core::log::info(kStartTarget, "Opencode sidecar stopped");
  co_return AgentResult<void>{};
}

core::Task<AgentResult<void>> start(OpencodeAgentService service) {
  if (service.guard_error) {
    co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, *service.guard_error});
  }
  // A model job whose route could not be resolved fails with the route's text before it
  // touches the server.
  if (service.config_error) {
    co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, *service.config_error});
  }
  core::log::info(kStartTarget, "Starting Opencode agent service via SidecarManager");
  auto guard = co_await start_lock().lock();
  std::string directory = agent_directory();
  if (service.standalone_root) {
    if (check_standalone_isolation(*service.standalone_root)) {
      co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Standalone fixture isolation changed"});
    }
    co_return co_await strict_flow(std::move(service), std::move(directory), StrictVariant::Standalone);
  }
  // The mounted UI self-check: its own server, set up for its fixture.
  if (service.self_check_root) {
    if (host::check_seam().refuse_isolated_agent_work(*service.self_check_root)) {
      co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Mounted UI fixture isolation changed"});
    }
    host::check_seam().release_agent_port();
    co_return co_await strict_flow(std::move(service), std::move(directory), StrictVariant::Mounted);
  }
  // A watched run confines model work to its own server.
  if (host::check_seam().agent_work_confined()) {
    if (auto refused = host::check_seam().refuse_confined_agent_work(service.port)) {
      co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, std::string(*refused)});
    }
    host::check_seam().release_agent_port();
    co_return co_await strict_flow(std::move(service), std::move(directory), StrictVariant::Capture);
  }
  co_return co_await normal_flow(std::move(service), std::move(directory));
}

}  // namespace quorvil::agent
