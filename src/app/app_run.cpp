#include "app/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/fatal.h"
#include "app/logging.h"
#include "app/paths.h"
#include "app/run_events.h"
#include "app/shell_assembly.h"
#include "core/log.h"
#include "core/net/http_client.h"
#include "shell/shell_factory.h"

namespace quorvil::app {
namespace {

constexpr std::string_view kTarget = "quorvil::app::app_run";

std::optional<std::string> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path.string();
}

void step_logging(StartupContext&) { init_logging(); }

void step_process_started(StartupContext&) {
  core::log::info(kTarget, "desktop-lifecycle process_started",
                  {{"process_id", static_cast<long>(::getpid())},
                   {"version", kAppVersion},
                   {"executable", executable_path()}});
}

// Outside developer mode the application works from its own folder, starts the agent's
// event log afresh and drops a variable meant for another platform's web views.
void step_working_directory(StartupContext& context) {
  if (context.developer_mode) return;
  if (!context.ui_check_mode) {
    if (auto support = base_folder(BaseFolder::AppSupport)) {
      std::error_code ec;
      std::filesystem::create_directories(*support, ec);
      if (!ec) std::filesystem::current_path(*support, ec);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(".quorvil/logs/opencode-events.log", ignored);
  ::unsetenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
}

// One HTTP client for every command and for the account state.
void step_http_client(StartupContext& context) {
  core::net::HttpClientOptions options;
  options.timeout = std::chrono::seconds(30);
  auto client = core::net::HttpClient::build(options);
  if (!client) {
    core::log::error(kTarget, "Failed to build HTTP client", {{"error", client.error().message}});
    fatal_error("Failed to build HTTP client");
  }
  context.http_client = *client;
  context.states.manage(context.http_client);
}

void step_window_definitions(StartupContext& context) {
  adjust_window_definitions(context.windows, context.ui_check_mode);
  for (const auto& window : context.windows) {
    if (window.label == "main") set_main_window_definition(window);
  }
}

void step_assemble_shell(StartupContext& context) {
  auto key = make_invoke_key();
  if (!key) fatal_error(key.error().message);
  context.invoke_key = *key;
  context.shell = shell::make_shell();
  register_managed_states(context.states);
  create_start_windows(*context.shell, context.windows);
}

}  // namespace

const std::vector<StartupStep>& startup_steps() {
  static const std::vector<StartupStep> steps = {
      {"logging", step_logging},
      {"process_started", step_process_started},
      {"working_directory", step_working_directory},
      {"http_client", step_http_client},
      {"window_definitions", step_window_definitions},
      {"assemble_shell", step_assemble_shell},
  };
  return steps;
}

void prepare_application(StartupContext& context) {
  for (const auto& step : startup_steps()) step.run(context);
}

void run_application() {
  StartupContext context;
  prepare_application(context);
  AppHandle app = context.handle();
  int status = context.shell->run([app](const shell::RunEvent& event) { handle_run_event(app, event); });
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace quorvil::app
