/*
 * Starts the program again in its readback mode, collects its standard output and waits for its
 * exit, all against one deadline. From the spawn on, each failure goes through kill_and_reap,
 * except an unsuccessful exit, where the child is already gone. Output is handed back only after a
 * successful exit.
 */
#include "selfcheck/reliability/recovery_worker.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <span>

#include "core/deadline_read.h"
#include "core/process.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Until the end of the output, one byte past the limit, or the deadline.
core::ReadEnd read_output(int fd, Clock::time_point deadline, std::string& out) {
  // The extra byte makes an overrun visible: 8,192 bytes of output leave a size of 8,192 and are
  // accepted, while longer output leaves 8,193 and is refused without reading the rest.
  out.resize(kRecoveryWorkerOutputLimit + 1);
  const auto read = core::read_before_deadline(fd, std::as_writable_bytes(std::span(out)), deadline);
  out.resize(read.size);
  return read.end;
}

// The exit by `deadline`: none when the child still runs then.
core::Result<std::optional<core::ExitStatus>> wait_exit(core::ChildProcess& child, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A deadline already past becomes a wait of zero, never a negative one.
  return child.check_exit_within(std::max(left, std::chrono::milliseconds(0)));
}

// Answers `code` once the child is gone, or the clean-up's own failure.
std::unexpected<core::Error> kill_and_reap(core::ChildProcess& child, std::chrono::milliseconds limit,
                                           std::string_view code) {
  child.signal(SIGKILL);
  auto reaped = wait_exit(child, Clock::now() + limit);
  // This code replaces the one passed in, so a child that could not be reaped is not hidden behind
  // the first failure. The case flow lists it among its unclean endings.
  if (!reaped || !*reaped) return check_failure("reliability_recovery_worker_cleanup_failed");
  return check_failure(code);
}

}  // namespace

core::Result<RecoveryWorkerOutput> run_recovery_worker(const fs::path& program, const fs::path& root,
                                                       RecoveryWorkerLimits limits) {
  core::SpawnOptions options;
  options.argv = {program.string(), "--standalone-capture-recovery-readback", root.string()};
  options.cwd = root;
  options.clear_env = true;
  options.env = {{"HOME", (root / "home").string()}, {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}};
  options.pipe_stdout = true;
  options.null_stdio = true;
  auto child = core::ChildProcess::spawn(options);
  if (!child) return check_failure("reliability_recovery_worker_start_failed");
  const auto fail = [&](std::string_view code) { return kill_and_reap(*child, limits.cleanup, code); };
  if (child->stdout_fd() < 0) return fail("reliability_recovery_worker_stdout_missing");
  // Reading and exiting share this time: if the output ends after 14 of the 15 seconds, one second
  // is left for the exit.
  const auto deadline = Clock::now() + limits.read;
  RecoveryWorkerOutput output;
  output.pid = child->pid();
  const core::ReadEnd read = read_output(child->stdout_fd(), deadline, output.bytes);
  if (read == core::ReadEnd::Failed) return fail("reliability_recovery_worker_read_failed");
  if (read == core::ReadEnd::TimedOut) return fail("reliability_recovery_worker_timeout");
  // The end of the read does not prove an exit here, since the child may still be writing, so it
  // is killed.
  if (output.bytes.size() > kRecoveryWorkerOutputLimit) return fail("reliability_recovery_worker_failed");
  auto exited = wait_exit(*child, deadline);
  if (!exited) return fail("reliability_recovery_worker_wait_failed");
  if (!*exited) return fail("reliability_recovery_worker_timeout");
  if (!(*exited)->success()) return check_failure("reliability_recovery_worker_failed");
  return output;
}

}  // namespace quorvil::selfcheck
