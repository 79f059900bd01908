/*
 * Starts xdg-open with a single argument and turns its early end into a status. Both public
 * functions end in run_opener(); the browser one first checks the text, so a refused address
 * starts no process. The caller waits at most for the settling time.
 */
#include "platform/opener/folder_opener.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "core/net/url.h"
#include "core/process.h"

namespace quorvil::platform::opener {
namespace {

constexpr auto kOpenerSettles = std::chrono::seconds(5);

std::string exit_text(const core::ExitStatus& status) {
  if (status.signal != 0) return fmt::format("xdg-open was stopped by signal {}", status.signal);
  return fmt::format("xdg-open exited with code {}", status.code);
}

core::Status run_opener(const std::string& argument) {
  auto program = core::find_program("xdg-open");
  if (!program) return core::fail("xdg-open was not found on PATH");
  auto child = core::ChildProcess::spawn({.argv = {program->string(), argument}, .new_process_group = true});
  if (!child) return std::unexpected(child.error());
  // An empty result means the child still runs, which counts as success; its later exit code is
  // not reported.
  if (auto status = child->wait_for(kOpenerSettles)) {
    if (!status->success()) return core::fail(exit_text(*status));
    return core::ok();
  }
  // A thread reaps it when it ends so that no zombie is left.
  std::thread([process = std::make_shared<core::ChildProcess>(std::move(*child))] { process->wait(); }).detach();
  return core::ok();
}

}  // namespace

core::Status open_folder(const std::filesystem::path& folder) { return run_opener(folder.string()); }

core::Status open_in_default_browser(const std::string& url) {
  // Taking bytes as unsigned lets UTF-8 through: 0xC3 is 195 here, but -61 as a signed char, which
  // would pass for a control character.
  const bool control = std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  auto parsed = core::net::parse_url(url);
  if (control || !parsed || (parsed->scheme != "http" && parsed->scheme != "https") || url.starts_with("-")) {
    return core::fail(std::string(kNotAWebAddress));
  }
  return run_opener(url);
}

}  // namespace quorvil::platform::opener
