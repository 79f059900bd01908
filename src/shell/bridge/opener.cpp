#include "shell/bridge/opener.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/file_mask.h"
#include "core/process.h"

namespace quorvil::shell {

namespace {
constexpr std::chrono::seconds kVerdictWait{5};
}  // namespace

core::Status run_opener_for_verdict(const std::vector<std::string>& argv) {
  if (argv.empty()) return core::fail("cannot start a process without a program");
  const std::string& name = argv.front();
  auto program = core::find_program(name);
  if (!program) return core::fail(fmt::format("{} was not found on PATH", name));
  auto arguments = argv;
  arguments.front() = program->string();
  // The opener runs the person's program: it gets the person's mask, not the program's.
  auto child = core::ChildProcess::spawn(
      {.argv = core::with_person_mask(std::move(arguments)), .new_process_group = true, .null_stdio = true});
  if (!child) return std::unexpected(child.error());
  auto status = child->wait_for(kVerdictWait);
  if (!status) {
    // A thread reaps it when it ends so that no zombie is left.
    std::thread([process = std::make_shared<core::ChildProcess>(std::move(*child))] { process->wait(); }).detach();
    return core::ok();
  }
  if (status->success()) return core::ok();
  if (status->signal != 0) return core::fail(fmt::format("{} was ended by signal {}", name, status->signal));
  return core::fail(fmt::format("{} exited with status {}", name, status->code));
}

}  // namespace quorvil::shell
