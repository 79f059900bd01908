#include "app/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/configuration_steps.h"
#include "app/fatal.h"
#include "app/logging.h"
#include "app/paths.h"
#include "app/run_events.h"
#include "app/shell_assembly.h"
#include "core/log.h"
#include "sessions/session_listing.h"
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

// The meeting store's root, kept by the session manager for the life of the process. Meetings
// left mid-way are reconciled once the account scope is known, not here.
void step_sessions_root(StartupContext& context) { context.sessions_root = sessions::resolve_sessions_root(); }

// Meetings a crash or quit left recording, paused, processing or executing are set to error.
// This needs the account scope that the account step chose: before it the store has no
// account folder to look in. An account switch runs the same pass for the new account.
void step_reconcile_sessions(StartupContext& context) {
  if (context.sessions_root) sessions::reconcile_and_report_interrupted_sessions(*context.sessions_root);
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
  register_managed_states(context.states, context.configuration, *context.sessions_root);
  create_start_windows(*context.shell, context.windows);
}

}  // namespace

const std::vector<StartupStep>& startup_steps() {
  static const std::vector<StartupStep> steps = {
      {"logging", step_logging},
      {"process_started", step_process_started},
      {"load_settings", step_load_settings},
      {"working_directory", step_working_directory},
      {"speech_settings", step_speech_settings},
      {"sidecar_config", step_sidecar_config},
      {"sessions_root", step_sessions_root},
      {"tool_registry", step_tool_registry},
      {"http_client", step_http_client},
      {"account", step_account},
      {"reconcile_sessions", step_reconcile_sessions},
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
  // The shell exists from the first step so that a termination signal during the start
  // ends the process through the normal exit path.
  context.shell = shell::make_shell();
  prepare_application(context);
  AppHandle app = context.handle();
  int status = context.shell->run([app](const shell::RunEvent& event) { handle_run_event(app, event); });
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace quorvil::app
