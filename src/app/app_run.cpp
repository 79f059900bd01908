#include "app/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "app/bridge_token.h"
#include "app/command_bridge.h"
#include "app/configuration_steps.h"
#include "app/logging.h"
#include "app/run_events.h"
#include "app/second_instance.h"
#include "app/setup_hook.h"
#include "app/shell_assembly.h"
#include "core/environment.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/net/http_client.h"
#include "core/paths.h"
#include "core/private_tree.h"
#include "core/replace_file.h"
#include "core/version.h"
#include "desktop/utility_windows.h"
#include "host/check_seam.h"
#include "app/window_event_routing.h"
#include "sessions/session_listing.h"
#include "shell/close_requests.h"
#include "shell/shell_factory.h"
#include "shell/window_events.h"

namespace quorvil::app {
namespace {

constexpr std::string_view kAppRunLog = "quorvil::app::app_run";
constexpr std::string_view kPrivateFilesMarker = ".private-files";

std::optional<std::string> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path.string();
}

void step_logging(StartupContext&) { init_logging(); }

void step_process_started(StartupContext&) {
  core::log::info(kAppRunLog, "desktop-lifecycle process_started",
                  {{"process_id", static_cast<long>(::getpid())},
                   {"version", core::kAppVersion},
                   {"executable", executable_path()}});
}

// Outside developer mode the application works from its own folder, starts the agent's
// event log afresh and drops a variable meant for another platform's web views.
void step_working_directory(StartupContext& context) {
  if (context.developer_mode) return;
  if (!context.ui_check_mode) {
    if (auto support = base_folder(core::BaseFolder::AppSupport)) {
      std::error_code ec;
      std::filesystem::create_directories(*support, ec);
      if (!ec) std::filesystem::current_path(*support, ec);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(".quorvil/logs/opencode-events.log", ignored);
  (void)core::set_environment_variable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", std::nullopt);
}

// Folders and files that earlier versions made open to other users are narrowed to their owner
// once: the meetings, account folders, settings, cache and the working folder's ".quorvil".
// Everything written since is private from its creation, so a marker in the data folder says the
// pass is done. A pass with failures is not marked and runs again at the next start.
void step_private_files(StartupContext&) {
  auto support = base_folder(core::BaseFolder::AppSupport);
  if (!support) return;
  const auto marker = *support / kPrivateFilesMarker;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(marker, ec))) return;
  std::vector<std::filesystem::path> roots{*support};
  for (auto folder : {core::BaseFolder::Cache, core::BaseFolder::Sessions, core::BaseFolder::UserData}) {
    if (auto path = base_folder(folder)) roots.push_back(*path);
  }
  if (auto working = std::filesystem::current_path(ec); !ec) roots.push_back(working / ".quorvil");
  core::NarrowedTree total;
  for (const auto& root : roots) {
    const auto tally = core::narrow_tree_to_owner(root);
    total.narrowed += tally.narrowed;
    total.failed += tally.failed;
  }
  core::log::info(kAppRunLog, "private files narrowed",
                  {{"narrowed", static_cast<long>(total.narrowed)}, {"failed", static_cast<long>(total.failed)}});
  if (total.failed != 0) return;
  if (auto written = core::replace_file(marker, "1\n", 0600); !written) {
    core::log::warn(kAppRunLog, "could not mark the private files pass", {{"error", written.error().message}});
  }
}

void step_app_context(StartupContext& context) {
  context.app_context = build_context_on_large_stack();
  context.windows = context.app_context->config.windows;
}

// What a later launch says when it finds Quorvil running but cannot hand its launch over.
constexpr std::string_view kRunningDidNotAnswer =
    "[single-instance] Quorvil is already running but did not answer; close it, or wait until it answers and "
    "start Quorvil again";

std::string arguments_too_long() {
  return fmt::format("[single-instance] Quorvil is already running and cannot take arguments this long "
                     "(more than {} MiB); pass shorter ones",
                     shell::kMaxLaunchMessage >> 20);
}

// A later launch hands its arguments to the running instance and ends here. One that finds
// the instance held but cannot hand over ends too, with its reason: it never runs beside the
// holder on the same data. No step runs before this one, not even the log's, so such a launch
// leaves the data folder as it found it.
void step_single_instance(StartupContext& context) {
  auto folder = base_folder(core::BaseFolder::Runtime);
  if (!folder) folder = base_folder(core::BaseFolder::Cache);
  // A watched run hands itself to no running Quorvil of the desktop session.
  if (auto root = host::check_seam().watched_run_root()) folder = *root / "tmp";
  if (!folder) return;
  host::AppHandle app = context.handle();
  shell::LaunchArguments self{context.arguments, context.launch_directory};
  auto claim = shell::SingleInstance::claim(*folder, "quorvil", self, [app](shell::LaunchArguments launch) {
    (void)app.shell->run_on_main_thread([app, launch = std::move(launch)] {
      app.shell->deep_links().receive_arguments(launch.args);
      on_second_instance(app, launch.args, launch.cwd);
    });
  });
  if (!claim && claim.error().code == shell::kHolderDidNotAnswer) core::fatal_error(kRunningDidNotAnswer);
  if (!claim && claim.error().code == shell::kLaunchTooLarge) core::fatal_error(arguments_too_long());
  if (!claim && claim.error().code == shell::kLaunchRefused) core::fatal_error(claim.error().message);
  // This launch goes on or hands over, and either is logged (the logging step keeps this
  // installation).
  init_logging();
  if (!claim) {
    core::log::warn(kAppRunLog, "single-instance check unavailable", {{"error", claim.error().message}});
    return;
  }
  if (claim->forwarded) {
    core::log::info(kAppRunLog, "desktop-lifecycle forwarded_to_running_instance");
    exit_process();
  }
  context.single_instance = std::move(claim->primary);
}

// The meeting store's root, kept by the session manager for the life of the process. Meetings
// left mid-way are reconciled once the account scope is known, not here.
void step_sessions_root(StartupContext& context) { context.sessions_root = storage::resolve_sessions_root(); }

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
    core::log::error(kAppRunLog, "Failed to build HTTP client", {{"error", client.error().message}});
    core::fatal_error("Failed to build HTTP client");
  }
  context.http_client = *client;
  context.states.manage(context.http_client);
}

void step_window_definitions(StartupContext& context) {
  adjust_window_definitions(context.windows,
                            context.ui_check_mode ? WebViewProfile::AllIncognito : WebViewProfile::AsDeclared);
  for (const auto& window : context.windows) {
    if (window.label == "main") set_main_window_definition(window);
  }
  // Utility windows are built from these when first shown.
  context.states.manage(std::make_shared<desktop::WindowDefinitions>(desktop::WindowDefinitions{context.windows}));
}

void step_assemble_shell(StartupContext& context) {
  auto key = make_invoke_key();
  if (!key) core::fatal_error(key.error().message);
  context.invoke_key = *key;
  auto& deep_links = context.shell->deep_links();
  deep_links.set_schemes({"quorvil"});
  deep_links.set_launch_arguments(context.arguments);
  context.shell->configure(make_shell_setup(
      *context.app_context,
      ShellWiring{context.invoke_key, context.developer_mode, make_invoke_handler(context.handle()), context.handle()}));
  register_managed_states(context.states, context.configuration, *context.sessions_root);
  register_account_states(context.handle());
  register_participant_observation(context.handle());
  shell::set_close_request_handler(
      [app = context.handle()](std::string_view label) { return handle_close_requested(app, label); });
  shell::set_window_event_handler(
      [app = context.handle()](std::string_view label, shell::WindowEvent event, std::span<const std::string> dropped) {
        route_window_event(app, label, event, dropped);
      });
  context.event_bridge = std::make_shared<EventBridge>();
  context.states.manage(std::make_shared<EventEmitterState>(EventEmitterState{context.event_bridge}));
  create_start_windows(*context.shell, context.windows);
  register_url_scheme_handler();
  auto set_up = setup_app(context.handle(), SetupValues{context.event_bridge, context.developer_mode,
                                                        context.ui_check_mode, nullptr, context.bridge_token});
  if (!set_up) core::fatal_error(set_up.error().message);
}

}  // namespace

const std::vector<StartupStep>& startup_steps() {
  static const std::vector<StartupStep> steps = {
      // Before any step that writes, the log's among them: a later launch must not migrate
      // settings or reconcile the meetings of the instance that runs.
      {"single_instance", step_single_instance},
      {"logging", step_logging},
      {"process_started", step_process_started},
      {"load_settings", step_load_settings},
      {"working_directory", step_working_directory},
      {"private_files", step_private_files},
      {"speech_settings", step_speech_settings},
      {"sidecar_config", step_sidecar_config},
      {"sessions_root", step_sessions_root},
      {"tool_registry", step_tool_registry},
      {"http_client", step_http_client},
      {"account", step_account},
      {"reconcile_sessions", step_reconcile_sessions},
      {"app_context", step_app_context},
      {"window_definitions", step_window_definitions},
      {"assemble_shell", step_assemble_shell},
  };
  return steps;
}

void prepare_application(StartupContext& context) {
  for (const auto& step : startup_steps()) step.run(context);
}

void run_application(std::vector<std::string> arguments, shell::WindowShellMaker make_window_shell) {
  StartupContext context;
  context.arguments = std::move(arguments);
  std::error_code ec;
  context.launch_directory = std::filesystem::current_path(ec).string();
  context.ui_check_mode = host::check_seam().watched_run_root().has_value();
  context.bridge_token = take_bridge_token_from_environment();
  // The shell exists from the first step so that a termination signal during the start
  // ends the process through the normal exit path.
  context.shell = shell::make_shell(make_window_shell);
  prepare_application(context);
  run_until_exit(context.handle(), [&context] { context.single_instance.reset(); });
}

}  // namespace quorvil::app
