/*
 * Starts programs for the desktop in process groups of their own and turns the way they end into
 * success or a failure text. Files and web addresses go through run_default_opener to
 * run_desktop_program, which waits for a verdict. show_in_file_manager tries the session bus first
 * and starts xdg-open only when that fails. A child that is not waited for to its end is handed to
 * a detached thread, which owns it from then on.
 */
#include "platform/desktop_open/desktop_open.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/file_mask.h"
#include "core/net/url.h"
#include "core/process.h"
#include "platform/desktop_open/file_manager_bus.h"

namespace quorvil::platform {
namespace {

constexpr std::chrono::seconds kOpenerVerdictWait{5};

// Failures from here carry started = false; run_desktop_program sets it to true only for a child
// that ran and ended badly.
std::expected<std::unique_ptr<core::ChildProcess>, OpenerFailure> start_program(std::vector<std::string> argv) {
  auto program = core::find_program(argv.front());
  if (!program) return std::unexpected(OpenerFailure{false, fmt::format("{} was not found on PATH", argv.front())});
  argv.front() = program->string();
  // What the desktop opens is the person's program, not the program's own helper.
  auto child = core::ChildProcess::spawn(
      {.argv = core::with_person_mask(std::move(argv)), .new_process_group = true, .null_stdio = true});
  if (!child) return std::unexpected(OpenerFailure{false, child.error().message});
  return std::make_unique<core::ChildProcess>(std::move(*child));
}

// A thread reaps it when it ends so that no zombie is left.
void reap_in_background(std::unique_ptr<core::ChildProcess> child) {
  std::thread([process = std::shared_ptr<core::ChildProcess>(std::move(child))] { process->wait(); }).detach();
}

}  // namespace

std::expected<void, OpenerFailure> run_desktop_program(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(OpenerFailure{false, "no program to run"});
  // start_program works on its own copy of argv, so the messages below show the name the caller
  // gave, not the path found for it.
  const std::string& name = argv.front();
  auto child = start_program(argv);
  if (!child) return std::unexpected(std::move(child.error()));
  auto status = (*child)->wait_for(kOpenerVerdictWait);
  if (!status) {
    reap_in_background(std::move(*child));
    return {};
  }
  if (status->success()) return {};
  if (status->signal != 0) return std::unexpected(OpenerFailure{true, fmt::format("{} was ended by signal {}", name, status->signal)});
  return std::unexpected(OpenerFailure{true, fmt::format("{} exited with status {}", name, status->code)});
}

std::expected<void, OpenerFailure> run_default_opener(const std::string& argument) {
  return run_desktop_program({"xdg-open", argument});
}

core::Status open_with_default_application(const std::filesystem::path& path) {
  auto opened = run_default_opener(path.string());
  if (!opened) return core::fail(std::move(opened.error().text));
  return core::ok();
}

core::Status open_in_default_browser(const std::string& url) {
  // Bytes are compared as unsigned: 0xC3, the first byte of a UTF-8 "é", counts as 195, while a
  // signed char would be negative and pass for a control character.
  const bool control = std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  auto parsed = core::net::parse_url(url);
  if (control || !parsed || (parsed->scheme != "http" && parsed->scheme != "https") || url.starts_with("-")) {
    return core::fail(std::string(kNotAWebAddress));
  }
  auto opened = run_default_opener(url);
  if (!opened) return core::fail(std::move(opened.error().text));
  return core::ok();
}

void show_in_file_manager(const std::filesystem::path& path) {
  if (show_items_on_session_bus(path)) return;
  // The opener's verdict is not awaited, since the caller learns nothing either way; for
  // /tmp/a.txt it is given /tmp.
  auto child = start_program({"xdg-open", path.parent_path().string()});
  if (child) reap_in_background(std::move(*child));
}

}  // namespace quorvil::platform
