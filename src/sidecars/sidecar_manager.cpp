/*
 * Starts, health-checks and stops named child processes held in one map guarded by a read-write
 * lock. `start_sidecar` copies the config under the lock, spawns and probes without it, and takes
 * it again for each change of state. Because the entry can change in between, the pid from the
 * spawn tells `early_exit` and `fail_health_check` whether the stored child is still theirs. A
 * stop kills and reaps while holding the write lock, whereas a replaced child goes to a detached
 * thread that only waits for it.
 */
#include "sidecars/sidecar_manager.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <set>
#include <span>
#include <thread>

#include "core/base64.h"
#include "core/child_keeper.h"
#include "core/log.h"
#include "sidecars/runtime_discovery.h"

namespace quorvil::sidecars {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kManagerTarget = "quorvil::sidecars::manager";
constexpr std::chrono::milliseconds kProbeTimeout = 3s;
// How often a starting sidecar's port is looked at until it listens.
constexpr std::chrono::milliseconds kListenLook = 10ms;
// A loopback handshake not answered within this is taken as no listener yet (milliseconds).
constexpr int kHandshakeLimit = 5;

// Probes go to loopback, so the client is built without a proxy. If that build fails, one with
// default options is tried; when both fail the result is null, and `probe_health` then reports
// every sidecar as unhealthy.
std::shared_ptr<core::net::HttpClient> probe_client() {
  core::net::HttpClientOptions options;
  options.timeout = 5s;
  options.use_proxy = false;
  if (auto client = core::net::HttpClient::build(options)) return *client;
  auto fallback = core::net::HttpClient::build();
  return fallback ? *fallback : nullptr;
}

// A child that is no longer wanted is waited for on a thread of its own, so that it never
// lingers as a zombie; it is never signalled. Its temporary folder goes once it has ended.
void reap_when_it_ends(std::unique_ptr<SidecarChild> child) {
  if (!child) return;
  std::thread([owned = std::move(child)]() mutable {
    // The wait has to come before the reset: destroying a SidecarChild whose process still runs
    // would kill it.
    owned->process.wait();
    owned.reset();
  }).detach();
}

// Whether something listens on the loopback port: a connection to it is accepted or refused
// within a moment, as the handshake never leaves the machine.
bool port_listening(std::uint16_t port) {
  // Non-blocking, so that `connect` returns at once with EINPROGRESS and the wait for the
  // handshake can be bounded by `poll`.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool listening = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!listening && errno == EINPROGRESS) {
    pollfd waited{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // The socket becomes ready on a refusal as well as on success, so readiness alone proves
    // nothing. SO_ERROR tells them apart: 0 means connected, ECONNREFUSED means nobody listens.
    listening = ::poll(&waited, 1, kHandshakeLimit) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  ::close(fd);
  return listening;
}

// The pause before the next health probe of a starting sidecar: until its port listens, or
// `interval` at most. A sidecar that listens but did not answer yet is asked again after the
// whole interval.
core::Task<void> pause_before_probe(std::uint16_t port, std::chrono::milliseconds interval) {
  const auto end = std::chrono::steady_clock::now() + interval;
  // Port 0 names no listener to look for, so the whole interval is slept, just as for a port that
  // is already open. Without the second case a listening but unready server would be probed in a
  // tight loop.
  if (port == 0 || port_listening(port)) {
    co_await core::sleep_for(interval);
    co_return;
  }
  // With a 500 ms interval and a port that opens after 120 ms, this ends at about 130 ms rather
  // than at 500 ms, which shortens the start by the difference.
  for (auto now = std::chrono::steady_clock::now(); now < end && !port_listening(port);
       now = std::chrono::steady_clock::now()) {
    // The last sleep is cut to the time left: with 4 ms remaining it asks for 4 ms, not 10.
    co_await core::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kListenLook));
  }
}

std::string pid_text(std::optional<std::uint32_t> pid) {
  return pid ? fmt::format("Some({})", *pid) : std::string("None");
}

// SIGKILL, then the wait for the end, on the blocking pool.
core::Task<void> kill_and_reap(core::ChildProcess& child) {
  // A child that has already ended is not signalled. `child` is held by reference across the wait,
  // so the caller must keep it in place until this task finishes; both callers do so by holding
  // the write lock.
  if (!child.try_wait()) child.signal(SIGKILL);
  auto job = [&child] { child.wait(); };
  co_await core::Runtime::global().run_blocking(std::move(job));
}

}  // namespace

std::string SidecarError::message() const {
  switch (kind) {
    case Kind::SpawnFailed: return fmt::format("Failed to spawn sidecar '{}': {}", name, detail);
    case Kind::HealthCheckFailed: return fmt::format("Sidecar '{}' failed health check after {}", name, detail);
    case Kind::AlreadyRunning: return fmt::format("Sidecar '{}' is already running", name);
    case Kind::NotFound: return fmt::format("Sidecar '{}' not found in manager", name);
  }
  return name;
}

std::string compact_duration(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  // Zero falls in this branch and gives "0ms".
  if (ms < 1000) return fmt::format("{}ms", ms);
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  // Padding to three digits keeps the place value: 1050 leaves 50, written "050" and trimmed to
  // "05", giving "1.05s" instead of "1.5s". The remainder is not zero here, so trimming cannot
  // empty the text.
  std::string fraction = fmt::format("{:03}", ms % 1000);
  while (fraction.ends_with('0')) fraction.pop_back();
  return fmt::format("{}.{}s", ms / 1000, fraction);
}

std::string exit_status_text(const core::ExitStatus& status) {
  if (status.signal != 0) return fmt::format("signal {}", status.signal);
  return fmt::format("exit status {}", status.code);
}

std::optional<std::string> health_authorization(const SidecarConfig& config) {
  const std::string* password = config.environment.find("OPENCODE_SERVER_PASSWORD");
  // The password alone decides whether credentials are sent; a user name without one yields no
  // header.
  if (password == nullptr) return std::nullopt;
  const std::string* user = config.environment.find("OPENCODE_SERVER_USERNAME");
  const std::string credentials = fmt::format("{}:{}", user != nullptr ? *user : "opencode", *password);
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size());
  return "Basic " + core::base64_encode(bytes);
}

SidecarManager::SidecarManager(EventsLogSink events) : m_events(std::move(events)), m_http(probe_client()) {
  core::log::info(kManagerTarget, "Creating standalone SidecarManager");
}

SidecarManager::~SidecarManager() {
  // The children outlive the manager (never the program); they are reaped, never killed, when it goes.
  for (auto& [name, entry] : m_entries) reap_when_it_ends(std::move(entry.child));
}

core::Task<void> SidecarManager::register_sidecar(SidecarConfig config) {
  core::log::info(kManagerTarget, fmt::format("Registering sidecar: {}", config.name));
  auto guard = co_await m_lock.write();
  // Copied first, because `config` is moved into the entry below while the name is still needed as
  // the key.
  std::string name = config.name;
  Entry& entry = m_entries[name];
  // The old child must leave the entry before the assignment, which would otherwise destroy it and
  // kill its process. For a new name `m_entries[name]` has just made an empty entry, whose null
  // child is ignored.
  reap_when_it_ends(std::move(entry.child));
  entry = Entry{std::move(config), SidecarStatus{}, nullptr, std::nullopt};
}

core::Task<bool> SidecarManager::probe_health(const SidecarConfig& config) {
  if (!m_http) co_return false;
  core::net::HttpRequest request;
  // The endpoint is appended directly to the port, so it has to bring its own leading slash, as
  // "/global/health" does.
  request.url = fmt::format("http://127.0.0.1:{}{}", config.port, config.health_endpoint);
  request.timeout = kProbeTimeout;
  if (auto authorization = health_authorization(config)) request.header("Authorization", *authorization);
  auto answer = co_await m_http->send(std::move(request));
  if (!answer) {
    core::log::debug(kManagerTarget,
                     fmt::format("Sidecar '{}' failed health check: {}", config.name, answer.error().message));
    co_return false;
  }
  if (!answer->success()) {
    core::log::debug(kManagerTarget,
                     fmt::format("Sidecar '{}' failed health check: HTTP {}", config.name, answer->status));
  }
  // An HTTP error status counts as not healthy yet, the same as no answer; the caller keeps
  // probing until its deadline.
  co_return answer->success();
}

core::Task<std::optional<SidecarError>> SidecarManager::early_exit(const std::string& name, std::uint32_t pid) {
  auto guard = co_await m_lock.write();
  auto it = m_entries.find(name);
  // A different pid means that another start has stored its child here; its exit is not this
  // start's to report. After a stop the child is null and nothing is reported either.
  if (it == m_entries.end() || it->second.pid != pid || !it->second.child) co_return std::nullopt;
  auto status = it->second.child->process.try_wait();
  if (!status) co_return std::nullopt;
  SidecarError error{SidecarError::Kind::SpawnFailed, name,
                     fmt::format("exited before it was healthy ({})", exit_status_text(*status))};
  core::log::error(kManagerTarget, error.message());
  // The child has ended, so dropping it kills nothing and lets its temporary folder go. The pid is
  // cleared with it, as the number may later belong to another process.
  it->second.child.reset();
  it->second.pid.reset();
  it->second.status = SidecarStatus{SidecarStatus::Kind::Failed, error.message()};
  co_return error;
}

// Returns the error whatever has become of the entry. The kill and the reaping happen under the
// write lock, so no start, stop or registration can swap the child while `kill_and_reap` refers to
// it.
core::Task<SidecarError> SidecarManager::fail_health_check(const std::string& name, std::uint32_t pid,
                                                            std::chrono::milliseconds timeout) {
  SidecarError error{SidecarError::Kind::HealthCheckFailed, name, compact_duration(timeout)};
  core::log::error(kManagerTarget, fmt::format("Sidecar '{}' failed health check: {}", name, error.message()));
  auto guard = co_await m_lock.write();
  auto it = m_entries.find(name);
  if (it == m_entries.end()) co_return error;
  // Only the child of this start: one stored by a later start is not this start's to kill.
  if (it->second.child && it->second.pid == pid) {
    co_await kill_and_reap(it->second.child->process);
    it->second.child.reset();
    it->second.pid.reset();
  }
  it->second.status = SidecarStatus{SidecarStatus::Kind::Failed, error.message()};
  co_return error;
}

core::Task<SidecarResult<void>> SidecarManager::start_sidecar(std::string name) {
  core::log::info(kManagerTarget, fmt::format("Starting sidecar: {}", name));
  SidecarConfig config;
  {
    auto guard = co_await m_lock.write();
    auto it = m_entries.find(name);
    if (it == m_entries.end()) co_return std::unexpected(SidecarError{SidecarError::Kind::NotFound, name, {}});
    // The check and the change to Starting share one write lock, so the state cannot change
    // between them. Stopped and Failed sidecars both pass and may be started again.
    if (it->second.status.kind == SidecarStatus::Kind::Running) {
      co_return std::unexpected(SidecarError{SidecarError::Kind::AlreadyRunning, name, {}});
    }
    it->second.status = SidecarStatus{SidecarStatus::Kind::Starting, {}};
    // A copy, so that the spawn and the probes work without the lock. Holding it through a 30 s
    // start-up would block operations on the other sidecars too.
    config = it->second.config;
  }

  core::SpawnOptions options;
  options.argv = {config.executable.string()};
  options.argv.insert(options.argv.end(), config.args.begin(), config.args.end());
  options.cwd = config.working_directory;
  for (const auto& [variable, value] : config.environment.entries()) options.env.emplace_back(variable, value);
  options.pipe_stdin = true;  // closed at once: the child reads nothing
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  // A group of its own, which a signal meant for the program (Ctrl+C in its terminal) does not
  // reach: the program stops its sidecars itself. Behind its keeper, neither the sidecar nor
  // anything it started outlives a stop or the program, also when the program is killed, also
  // what left the group.
  options.new_process_group = true;
  options.end_with_parent = true;
  options.keeper = find_keeper_program();
  if (!options.keeper) {
    co_return std::unexpected(
        SidecarError{SidecarError::Kind::SpawnFailed, name, fmt::format("{} is not installed", core::kKeeperName)});
  }
  // Made before the spawn because its path has to be in the child's environment. It is declared
  // outside the block so that it can move into the SidecarChild afterwards.
  std::optional<RunFolder> temporary;
  if (config.temporary_parent) {
    auto made = make_run_folder(*config.temporary_parent);
    if (!made) co_return std::unexpected(SidecarError{SidecarError::Kind::SpawnFailed, name, made.error().message});
    temporary.emplace(std::move(*made));
    options.env.emplace_back("TMPDIR", temporary->path().string());
  }
  auto spawned = core::ChildProcess::spawn(options);
  if (!spawned) {
    co_return std::unexpected(SidecarError{SidecarError::Kind::SpawnFailed, name, spawned.error().message});
  }
  // Members are destroyed in reverse order of declaration, so the process goes before the folder
  // it may still be using.
  auto child = std::make_unique<SidecarChild>(SidecarChild{std::move(temporary), std::move(*spawned)});
  child->process.close_stdin();
  const auto pid = static_cast<std::uint32_t>(child->process.pid());
  if (name == "opencode") {
    // A failure to attach is only logged and the start goes on: a sidecar without its log is still
    // usable.
    if (auto attached = attach_log_capture(config, child->process, m_events); !attached) {
      core::log::error(kManagerTarget, fmt::format("Failed to attach opencode logs: {}", attached.error().message));
    }
  } else {
    drain_output(child->process);
  }
  core::log::info(kManagerTarget,
                  fmt::format("Spawned sidecar '{}' (pid: {}) exe={}", name, pid_text(pid), config.executable.string()));
  {
    // The entry is looked up again because the lock was free during the spawn. A child found in it
    // is handed to the reaper before this one takes its place, since overwriting the pointer would
    // kill it.
    auto guard = co_await m_lock.write();
    auto it = m_entries.find(name);
    if (it == m_entries.end()) {
      reap_when_it_ends(std::move(child));
    } else {
      reap_when_it_ends(std::move(it->second.child));
      it->second.child = std::move(child);
      it->second.pid = pid;
    }
  }

  // The wait counts from after the spawn and is checked only between rounds. With a 30 s limit, a
  // probe begun at 29.9 s may run its full 3 s, and a healthy answer at 32 s still counts as a
  // successful start.
  const auto deadline = std::chrono::steady_clock::now() + config.startup_timeout;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      SidecarError error = co_await fail_health_check(name, pid, config.startup_timeout);
      co_return std::unexpected(std::move(error));
    }
    // A child that has ended cannot be the one answering: the port may hold another listener.
    auto ended = co_await early_exit(name, pid);
    if (ended) co_return std::unexpected(std::move(*ended));
    const bool healthy = co_await probe_health(config);
    if (healthy) {
      // Checked again because the child may have ended while the probe was under way, in which
      // case the answer came from something else on that port.
      auto ended_meanwhile = co_await early_exit(name, pid);
      if (ended_meanwhile) co_return std::unexpected(std::move(*ended_meanwhile));
      core::log::info(kManagerTarget, fmt::format("Sidecar '{}' is healthy (pid: {})", name, pid_text(pid)));
      auto guard = co_await m_lock.write();
      if (auto it = m_entries.find(name); it != m_entries.end()) {
        it->second.status = SidecarStatus{SidecarStatus::Kind::Running, {}};
      }
      co_return SidecarResult<void>{};
    }
    co_await pause_before_probe(config.port, config.health_interval);
  }
}

core::Task<SidecarResult<void>> SidecarManager::stop_sidecar(std::string name) {
  core::log::info(kManagerTarget, fmt::format("Stopping sidecar: {}", name));
  auto guard = co_await m_lock.write();
  auto it = m_entries.find(name);
  if (it == m_entries.end()) co_return std::unexpected(SidecarError{SidecarError::Kind::NotFound, name, {}});
  Entry& entry = it->second;
  // Only Stopped returns early. A Failed sidecar goes on, and ends up Stopped with its message
  // cleared even when it has no child left.
  if (entry.status.kind == SidecarStatus::Kind::Stopped) co_return SidecarResult<void>{};
  // The lock stays held until the child is reaped, so a start of the same name cannot store a new
  // child that the resets below would then destroy.
  if (entry.child) co_await kill_and_reap(entry.child->process);
  entry.child.reset();
  entry.pid.reset();
  entry.status = SidecarStatus{};
  co_return SidecarResult<void>{};
}

core::Task<void> SidecarManager::stop_all_sidecars() {
  std::vector<std::string> names;
  {
    // The names are copied and the read lock is released before any stop. `stop_sidecar` takes the
    // write lock, which could never be granted while this task still held a read guard.
    auto guard = co_await m_lock.read();
    for (const auto& [name, entry] : m_entries) names.push_back(name);
  }
  for (const std::string& name : names) {
    auto stopped = co_await stop_sidecar(name);
    (void)stopped;
  }
}

core::Task<std::vector<std::uint16_t>> SidecarManager::sidecar_ports() {
  // The set sorts and removes duplicates: 5000, 4096, 5000 comes out as 4096, 5000. Ports are
  // taken from the configs, so sidecars that are not running are included.
  std::set<std::uint16_t> ports;
  {
    auto guard = co_await m_lock.read();
    for (const auto& [name, entry] : m_entries) ports.insert(entry.config.port);
  }
  co_return std::vector<std::uint16_t>(ports.begin(), ports.end());
}

// No value means either an unknown name or a registered sidecar without a child; `sidecar_status`
// tells the two apart, as it is empty only for an unknown name.
core::Task<std::optional<std::uint32_t>> SidecarManager::sidecar_pid(std::string name) {
  auto guard = co_await m_lock.read();
  auto it = m_entries.find(name);
  if (it == m_entries.end()) co_return std::nullopt;
  co_return it->second.pid;
}

core::Task<std::optional<SidecarStatus>> SidecarManager::sidecar_status(std::string name) {
  auto guard = co_await m_lock.read();
  auto it = m_entries.find(name);
  if (it == m_entries.end()) co_return std::nullopt;
  co_return it->second.status;
}

}  // namespace quorvil::sidecars
