#include "platform/desktop_open/desktop_open.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/process.h"
#include "platform/desktop_open/file_manager_bus.h"

namespace quorvil::platform {
namespace {

constexpr std::chrono::seconds kOpenerVerdictWait{5};

core::Result<std::unique_ptr<core::ChildProcess>> start_opener(const std::filesystem::path& target) {
  auto child = core::ChildProcess::spawn({.argv = {"xdg-open", target.string()}, .new_process_group = true});
  if (!child) return std::unexpected(child.error());
  return std::make_unique<core::ChildProcess>(std::move(*child));
}

void reap_in_background(std::unique_ptr<core::ChildProcess> child) {
  std::thread([process = std::shared_ptr<core::ChildProcess>(std::move(child))] { process->wait(); }).detach();
}

}  // namespace

std::expected<void, OpenerFailure> run_default_opener(const std::filesystem::path& path) {
  auto child = start_opener(path);
  if (!child) return std::unexpected(OpenerFailure{false, child.error().message});
  auto status = (*child)->wait_for(kOpenerVerdictWait);
  if (!status) {
    reap_in_background(std::move(*child));
    return {};
  }
  if (status->success()) return {};
  if (status->signal != 0) return std::unexpected(OpenerFailure{true, fmt::format("xdg-open was ended by signal {}", status->signal)});
  return std::unexpected(OpenerFailure{true, fmt::format("xdg-open exited with status {}", status->code)});
}

core::Status open_with_default_application(const std::filesystem::path& path) {
  auto opened = run_default_opener(path);
  if (!opened) return core::fail(std::move(opened.error().text));
  return core::ok();
}

void show_in_file_manager(const std::filesystem::path& path) {
  if (show_items_on_session_bus(path)) return;
  auto child = start_opener(path.parent_path());
  if (child) reap_in_background(std::move(*child));
}

}  // namespace quorvil::platform
