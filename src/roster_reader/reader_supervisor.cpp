/*
 * Runs the reader child from spawn to reaping. A launch hands out a worker only after its hello
 * exchange has succeeded, and later requests go through the same exchange. Stopping asks first and
 * falls back to SIGKILL, while a worker already marked `stopped` goes straight to the forced path.
 * The worker's `exit` is the shared record of reaping: once it is set, the process is not
 * signalled again. `ProcessSupervisor` offers all this through the observer's interface.
 */
#include "roster_reader/reader_supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/environment.h"
#include "core/log.h"
#include "core/signals.h"
#include "platform/processes/pidfd.h"

namespace quorvil::roster_reader {
namespace {

namespace asio = boost::asio;
constexpr std::string_view kReaderSupervisorLog = "quorvil::roster_reader::supervisor";
constexpr std::string_view kReaderFlag = "--quorvil-teams-reader-v1";

std::unexpected<ReaderFailure> supervision_failed(ReaderFailure reason) { return std::unexpected(reason); }

core::SpawnOptions reader_spawn_options(const SupervisorSettings& settings) {
  core::SpawnOptions options;
  options.argv = {settings.executable.string(), std::string(kReaderFlag)};
  options.clear_env = true;
  for (std::string_view name : kReaderEnvironment) {
    if (auto value = core::environment_variable(name)) options.env.emplace_back(name, std::move(*value));
  }
  options.pipe_stdin = options.pipe_stdout = true;
  options.null_stdio = true;  // standard error goes to /dev/null
  return options;
}

void log_launch_failure(std::string_view os_error, std::string_view error_kind) {
  core::log::warn(kReaderSupervisorLog, "Could not launch Teams accessibility worker",
                  {{"os_error", os_error}, {"error_kind", error_kind}});
}

// A copy of `fd` that no other child inherits.
int private_copy(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Whether the process ended within `limit`; it is reaped then.
core::Task<bool> wait_for_exit(ReaderProcess& worker, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  // The deadline is fixed once, so further rounds of the loop share one limit and do not extend
  // it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto executor = co_await asio::this_coro::executor;
  // The exit is polled before the time is checked, so a process that has already ended counts even
  // with a limit of zero, and so does one that ends just as the timer fires.
  while (!worker.poll_exit()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return false;
    asio::steady_timer timer(executor, deadline - now);
    auto ended = worker.exit_watch.async_wait(ReaderProcess::Descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
    // Whichever wait finishes first cancels the other, and index 0 means the exit watch won.
    // `as_tuple` turns the cancelled wait's error into a value instead of an exception.
    auto race = std::move(ended) || timer.async_wait(asio::as_tuple(asio::use_awaitable));
    const auto first = co_await std::move(race);
    // The watch may say the process ended a moment before it can be collected (a killed
    // reader's threads still ending): look again shortly after, within the limit.
    if (first.index() == 0 && !worker.poll_exit()) {
      // The watch stays readable from now on, so without this pause the loop would spin. If the
      // deadline has passed the duration is zero or negative and the timer completes at once.
      asio::steady_timer pause(executor, std::min<std::chrono::steady_clock::duration>(
                                             std::chrono::milliseconds(1), deadline - std::chrono::steady_clock::now()));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
  co_return true;
}

int send_kill(pid_t pid) { return ::kill(pid, SIGKILL); }

// The settings are shared and constant: each worker keeps its own reference, so it can still read
// them after the supervisor is gone.
class ProcessSupervisor final : public observation::ReaderSupervisor {
 public:
  explicit ProcessSupervisor(SupervisorSettings settings)
      : m_settings(std::make_shared<const SupervisorSettings>(std::move(settings))) {}

  core::Task<ReaderOutcome<std::unique_ptr<observation::ReaderWorker>>> launch() override {
    auto worker = co_await launch_reader_worker(m_settings);
    if (!worker) co_return failed(worker.error());
    co_return std::unique_ptr<observation::ReaderWorker>(std::move(*worker));
  }
  core::Task<ReaderOutcome<observation::TeamsScan>> scan(observation::ReaderWorker& worker,
                                                         std::chrono::milliseconds deadline) override {
    auto response = co_await exchange_with_worker(process(worker), Operation::Scan, deadline);
    if (!response) co_return failed(response.error());
    // `std::get` throws on another alternative; this relies on the exchange having checked the
    // response against the operation.
    co_return std::get<ScanResponse>(*response).result;
  }
  core::Task<ReaderOutcome<void>> force_stop(observation::ReaderWorker& worker) override {
    return force_stop_worker(process(worker));
  }
  core::Task<ReaderOutcome<void>> stop(observation::ReaderWorker& worker) override {
    return stop_reader_worker(process(worker));
  }

 private:
  // Every worker this supervisor hands out is one of its processes.
  static ReaderProcess& process(observation::ReaderWorker& worker) { return static_cast<ReaderProcess&>(worker); }

  std::shared_ptr<const SupervisorSettings> m_settings;
};

}  // namespace

ReaderProcess::ReaderProcess(std::shared_ptr<const SupervisorSettings> settings_in, core::ChildProcess child_in,
                             Descriptor requests, Descriptor replies, Descriptor exit_watch_in)
    : settings(std::move(settings_in)),
      child(std::move(child_in)),
      request_pipe(std::move(requests)),
      reply_pipe(std::move(replies)),
      exit_watch(std::move(exit_watch_in)) {}

ReaderProcess::~ReaderProcess() {
  // After reaping, the kernel may give the number to another process, so nothing is signalled once
  // `exit` is set.
  if (exit || child.pid() <= 0) return;
  child.signal(SIGKILL);
  // The kill is delivered at once, but the process ends when the kernel lets it: it is reaped
  // once its exit watch turns readable, holding no thread however long that takes.
  auto watch = std::make_shared<Descriptor>(std::move(exit_watch));
  // The handler owns both the descriptor and the child. They outlive this object until the wait
  // completes, and are released together with the handler.
  auto reaped = std::make_shared<core::ChildProcess>(std::move(child));
  watch->async_wait(Descriptor::wait_read, [watch, reaped](const boost::system::error_code&) { (void)reaped->check_exit(); });
}

std::optional<pid_t> ReaderProcess::pid() const {
  if (exit || child.pid() <= 0) return std::nullopt;
  return child.pid();
}

// The status can be collected from the kernel only once, so it is kept in `exit` and later calls
// answer from there. The two tests differ: `ended` says the check itself worked, `*ended` that the
// process is over. A failed check looks like a process still running.
std::optional<core::ExitStatus> ReaderProcess::poll_exit() {
  if (!exit) {
    if (auto ended = child.check_exit(); ended && *ended) exit = *ended;
  }
  return exit;
}

// Can be called repeatedly, because the emptied optional makes later calls do nothing. An error
// from closing is dropped.
void ReaderProcess::close_request_pipe() {
  if (request_pipe) {
    boost::system::error_code ignored;
    request_pipe->close(ignored);
    request_pipe.reset();
  }
}

core::Task<ReaderOutcome<std::unique_ptr<ReaderProcess>>> launch_reader_worker(
    std::shared_ptr<const SupervisorSettings> settings) {
  // A path that cannot be executed fails here, before anything is started and without a log line.
  if (::access(settings->executable.c_str(), X_OK) != 0) co_return supervision_failed(ReaderFailure::Spawn);
  core::ignore_broken_pipe_signal();  // a request to a reader that has just ended fails as a write
  auto child = core::ChildProcess::spawn(reader_spawn_options(*settings));
  if (!child) {
    // When the code begins with `kSpawnErrnoCode`, what follows is the system error number; other
    // failures are logged with an empty `os_error`.
    const auto& code = child.error().code;
    log_launch_failure(code.starts_with(core::kSpawnErrnoCode) ? code.substr(core::kSpawnErrnoCode.size()) : "",
                       child.error().message);
    co_return supervision_failed(ReaderFailure::Spawn);
  }
  if (child->stdin_fd() < 0 || child->stdout_fd() < 0) co_return supervision_failed(ReaderFailure::Spawn);
  auto executor = co_await asio::this_coro::executor;
  // The stream descriptors close what they are given, so they get copies and the child object
  // keeps its own descriptors to close.
  const int requests = private_copy(child->stdin_fd());
  const int replies = private_copy(child->stdout_fd());
  const int watch = platform::open_pidfd(child->pid());
  if (requests < 0 || replies < 0 || watch < 0) {
    // The error number is saved first because the `close` calls below may overwrite it. No
    // descriptor object owns these numbers yet, so the ones that did open are closed by hand.
    const int error = errno;
    for (int fd : {requests, replies, watch}) {
      if (fd >= 0) ::close(fd);
    }
    log_launch_failure(std::to_string(error), std::error_code(error, std::generic_category()).message());
    co_return supervision_failed(ReaderFailure::Spawn);
  }
  // Drops the child object's own write end. The copy in `request_pipe` is then the one this object
  // holds, and closing it later can show the reader the end of its input.
  child->close_stdin();
  auto worker = std::make_unique<ReaderProcess>(settings, std::move(*child), ReaderProcess::Descriptor(executor, requests),
                                                ReaderProcess::Descriptor(executor, replies),
                                                ReaderProcess::Descriptor(executor, watch));
  auto hello = co_await exchange_with_worker(*worker, Operation::Hello, settings->hello_deadline);
  // A reader that fails its hello is killed before the failure is returned. If that also fails,
  // `Cleanup` replaces the hello's reason, since a process may be left over.
  if (!hello) {
    auto stopped = co_await force_stop_worker(*worker);
    co_return failed(stopped ? hello.error() : ReaderFailure::Cleanup);
  }
  co_return std::move(worker);
}

// The worker is marked and its pipe closed before anything can fail, so a later
// `stop_reader_worker` comes straight back here to try again.
core::Task<ReaderOutcome<void>> force_stop_worker(ReaderProcess& worker) {
  worker.stopped = true;
  worker.close_request_pipe();
  if (worker.exit) co_return ReaderOutcome<void>{};
  // `poll_exit` would hide a failed check as "still running"; here that failure has to become
  // `Cleanup`, so the child is asked directly.
  auto ended = worker.child.check_exit();
  if (!ended) co_return supervision_failed(ReaderFailure::Cleanup);
  if (*ended) {
    worker.exit = *ended;
    co_return ReaderOutcome<void>{};
  }
  const auto& kill = worker.settings->kill;
  // The check above found the process not yet reaped, so its pid still belongs to it. The function
  // in the settings, when set, takes the place of `send_kill`.
  if ((kill ? kill(worker.child.pid()) : send_kill(worker.child.pid())) != 0) co_return supervision_failed(ReaderFailure::Cleanup);
  const bool gone = co_await wait_for_exit(worker, worker.settings->exit_wait);
  // `exit` is still empty in this case, so a later call or the destructor sends the kill again.
  if (!gone) co_return supervision_failed(ReaderFailure::Cleanup);
  co_return ReaderOutcome<void>{};
}

// With the default settings the waits add up to about 1,500 ms at worst: 500 for the stop
// exchange, 500 for the exit after it and 500 after the kill.
core::Task<ReaderOutcome<void>> stop_reader_worker(ReaderProcess& worker) {
  if (worker.stopped) {
    auto forced = co_await force_stop_worker(worker);
    co_return forced;
  }
  auto response = co_await exchange_with_worker(worker, Operation::Stop, worker.settings->stop_deadline);
  // An accepted stop is not enough: the exit must also be seen in time. A failed exchange skips
  // that wait and goes directly to the kill.
  if (response) {
    worker.stopped = true;
    worker.close_request_pipe();
    const bool gone = co_await wait_for_exit(worker, worker.settings->exit_wait);
    if (gone) co_return ReaderOutcome<void>{};
  }
  auto forced = co_await force_stop_worker(worker);
  co_return forced;
}

std::unique_ptr<observation::ReaderSupervisor> make_reader_supervisor(SupervisorSettings settings) {
  return std::make_unique<ProcessSupervisor>(std::move(settings));
}

}  // namespace quorvil::roster_reader
