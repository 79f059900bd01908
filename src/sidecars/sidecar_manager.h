// The registry of named sidecars: programs started as children that serve HTTP on a
// loopback port. A registered sidecar is started and waited for until its health endpoint
// answers, stopped, and asked for its process id and state. Each child runs in a process
// group of its own behind a keeper (core/child_keeper.h): a stop, and the program's end however
// it ends, end it with everything it started.
// The manager knows nothing about what a sidecar does beyond capturing the agent server's
// output; which sidecar to run is its callers' decision. One manager lives for the whole
// application, shared by handle. A sidecar whose launch record names a temporary parent runs
// with a temporary folder of its own there (its TMPDIR), removed once the manager has reaped
// it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async_lock.h"
#include "core/net/http_client.h"
#include "core/process.h"
#include "core/runtime.h"
#include "sidecars/run_folder.h"
#include "sidecars/sidecar_config.h"
#include "sidecars/sidecar_log_capture.h"

namespace quorvil::sidecars {

struct SidecarStatus {
  enum class Kind { Stopped, Starting, Running, Failed };
  Kind kind = Kind::Stopped;
  std::string message;  // only with Failed

  bool operator==(const SidecarStatus&) const = default;
};

struct SidecarError {
  enum class Kind { SpawnFailed, HealthCheckFailed, AlreadyRunning, NotFound };
  Kind kind = Kind::NotFound;
  std::string name;
  // SpawnFailed: the reason; HealthCheckFailed: the start-up wait in compact form.
  std::string detail;

  // "Failed to spawn sidecar '{}': {}", "Sidecar '{}' failed health check after {}",
  // "Sidecar '{}' is already running", "Sidecar '{}' not found in manager".
  std::string message() const;
  bool operator==(const SidecarError&) const = default;
};

template <class T>
using SidecarResult = std::expected<T, SidecarError>;

// 30s, 500ms, 1.5s.
std::string compact_duration(std::chrono::milliseconds duration);

// "exit status N", or "signal N" for a child ended by a signal.
std::string exit_status_text(const core::ExitStatus& status);

// The HTTP Basic credentials of a server launched with OPENCODE_SERVER_PASSWORD (user
// OPENCODE_SERVER_USERNAME, else "opencode"), for its health probe.
std::optional<std::string> health_authorization(const SidecarConfig& config);

// A started sidecar's process with the temporary folder of its run, which goes after the
// process: a process still running when this goes is killed and reaped first.
struct SidecarChild {
  std::optional<RunFolder> temporary;
  core::ChildProcess process;
};

class SidecarManager {
 public:
  // `events` receives the agent's output lines for the agent events log.
  explicit SidecarManager(EventsLogSink events = {});
  SidecarManager(const SidecarManager&) = delete;
  SidecarManager& operator=(const SidecarManager&) = delete;
  ~SidecarManager();

  // Inserts the launch description as Stopped; an entry of the same name is replaced and its
  // child is left running (it is reaped when it ends, never signalled; it ends with the
  // program at the latest).
  core::Task<void> register_sidecar(SidecarConfig config);

  // Spawns the registered sidecar and probes its health endpoint every health interval until
  // it answers 2xx (Running) or the start-up wait is over (HealthCheckFailed, the child
  // killed, Failed). A child that ends before it is healthy fails the start at once with
  // SpawnFailed ("exited before it was healthy (exit status N)").
  core::Task<SidecarResult<void>> start_sidecar(std::string name);

  // Kills (with everything it started) and reaps the child of a started sidecar; a Stopped one is
  // left alone.
  core::Task<SidecarResult<void>> stop_sidecar(std::string name);

  // Stops every registered sidecar in turn; errors are dropped.
  core::Task<void> stop_all_sidecars();

  // The ports of the registered sidecars, ascending, each once.
  core::Task<std::vector<std::uint16_t>> sidecar_ports();

  core::Task<std::optional<std::uint32_t>> sidecar_pid(std::string name);
  core::Task<std::optional<SidecarStatus>> sidecar_status(std::string name);

 private:
  struct Entry {
    SidecarConfig config;
    SidecarStatus status;
    std::unique_ptr<SidecarChild> child;
    std::optional<std::uint32_t> pid;
  };

  core::Task<bool> probe_health(const SidecarConfig& config);
  // Under the write lock: when the entry still holds the child `pid` and it has ended, clears
  // it, marks the sidecar Failed and answers the error.
  core::Task<std::optional<SidecarError>> early_exit(const std::string& name, std::uint32_t pid);
  core::Task<SidecarError> fail_health_check(const std::string& name, std::uint32_t pid,
                                             std::chrono::milliseconds timeout);

  EventsLogSink m_events;
  std::shared_ptr<core::net::HttpClient> m_http;
  core::AsyncRwLock m_lock;
  std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace quorvil::sidecars
