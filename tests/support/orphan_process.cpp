/*
 * Runs a program as the background job of a short-lived shell. Its process id comes back through
 * the shell's captured output, and the destructor signals that id.
 */
#include "support/orphan_process.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "sidecars/process_control.h"
#include "support/wait.h"

namespace quorvil::testing {

OrphanProcess::OrphanProcess(const core::SpawnOptions& options) {
  core::SpawnOptions shell = options;
  // The arguments after "sh" become $1, $2 and so on, so "$@" passes them on unchanged, spaces
  // included.
  shell.argv = {"/bin/sh", "-c", "\"$@\" >/dev/null 2>&1 </dev/null & echo $!", "sh"};
  shell.argv.insert(shell.argv.end(), options.argv.begin(), options.argv.end());
  auto started = core::run_process(std::move(shell), std::chrono::seconds(30));
  if (!started) throw std::runtime_error(started.error().message);
  if (!started->status.success()) throw std::runtime_error("the shell did not start the orphan: " + started->err);
  m_pid = static_cast<std::uint32_t>(std::stoul(started->out));
}

OrphanProcess::OrphanProcess(OrphanProcess&& other) noexcept : m_pid(std::exchange(other.m_pid, 0)) {}

OrphanProcess::~OrphanProcess() {
  // Id 0 marks a moved-from object; kill would take it as this program's own process group.
  if (m_pid == 0) return;
  ::kill(static_cast<pid_t>(m_pid), SIGCONT);
  ::kill(static_cast<pid_t>(m_pid), SIGKILL);
  (void)wait_until([this] { return !sidecars::process_alive(m_pid); });
}

}  // namespace quorvil::testing
