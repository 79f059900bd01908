#include "app/shell_assembly.h"

#include <pthread.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "account/auth_state.h"
#include "account_switch/account_activation.h"
#include "account_switch/auth_commands.h"
#include "app/chat_turn_seam.h"
#include "app/calendar_seams.h"
#include "app/detection_seams.h"
#include "app/screen_context_seams.h"
#include "app/incognito_menu.h"
#include "app/page_load.h"
#include "app/window_title_catalog.h"
#include "capture/audio_pipeline_state.h"
#include "core/environment.h"
#include "core/fatal.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/net/http_client.h"
#include "core/paths.h"
#include "core/z85.h"
#include "desktop/chat_window_state.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "detection/calendar_state.h"
#include "handoff/handoff_open_commands.h"
#include "host/chat_cancel_state.h"
#include "host/check_seam.h"
#include "live_transcription/capture_registry.h"
#include "live_transcription/transcript_autosave_state.h"
#include "live_transcription/transcript_line_payload.h"
#include "office_runtime/office_runtime.h"
#include "roster_reader/reader_supervisor.h"
#include "platform/audio/linux/pulse_backend.h"
#include "platform/power/power_assertion.h"
#include "recording/capture_services_state.h"
#include "recording/participant_readings.h"
#include "recording/recording_watchdog.h"
#include "sessions/agent_runs.h"
#include "sessions/session_manager.h"
#include "shell/desktop_entry.h"
#include "speaker_evidence/archive_clock.h"

namespace quorvil::app {

void adjust_window_definitions(std::vector<shell::WindowConfig>& windows, WebViewProfile profile) {
  for (auto& window : windows) {
    if (window.label == "profile" || window.label == "session-calendar" || window.label == "settings" ||
        window.label == "devtools") {
      window.create = false;
      window.decorations = true;
    }
  }
  for (auto& window : windows) {
    if (!window.decorations) {
      window.transparent = true;
      window.accept_first_mouse = true;
    }
  }
  if (profile == WebViewProfile::AllIncognito) {
    for (auto& window : windows) window.incognito = true;
  }
}

core::Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  QV_TRY(core::fill_random(bytes));
  return *core::z85_encode(bytes);
}

// What a recording runs on: the capture slot and its services, the live transcript
// registry, the autosave, the power service and the account client of the credit check.
namespace {
void register_recording_states(host::StateRegistry& states, const ConfigurationValues& configuration) {
  states.manage(std::make_shared<capture::AudioPipelineState>());
  states.manage(std::make_shared<live_transcription::TranscriptAutosaveState>());
  states.manage(std::make_shared<live_transcription::CaptureTranscriptRegistry>());
  auto services = std::make_shared<recording::CaptureServicesState>();
  services->services.audio = platform::audio::linux_pulse::make_pulse_audio_backend();
  services->services.archive_clock = std::make_shared<speaker_evidence::ArchiveClockFiles>();
  states.manage(services);
  states.manage<platform::power::PowerAssertion>(platform::power::make_system_power_assertion());
  states.manage(
      std::make_shared<account::AuthState>(configuration.token_store, states.try_state<core::net::HttpClient>()));
}
}  // namespace

void register_managed_states(host::StateRegistry& states, const ConfigurationValues& configuration,
                             const storage::StorageRoot& sessions_root) {
  states.manage(std::make_shared<desktop::IncognitoState>());                              // 3
  states.manage(std::make_shared<desktop::UiStateWrapper>());                                      // 7
  states.manage(std::make_shared<desktop::ChatbotMaximizeState>());                       // 9
  states.manage(std::make_shared<desktop::ChatbotDragState>());                           // 10
  // Each value exists once the start has run its step; tests may assemble fewer.
  auto manage_if = [&](const auto& state) {
    if (state) states.manage(state);
  };
  manage_if(configuration.config);                                                          // 11 ConfigWrapper
  states.manage(std::make_shared<detection::CalendarState>());
  states.manage(std::make_shared<sessions::SessionManagerState>(                          // 14
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(sessions_root)}));
  // The inactivity watchdog and the transcript guard share one state: speech the guard lets
  // through is the watchdog's activity.
  auto watchdog = std::make_shared<recording::RecordingWatchdog>();
  states.manage(watchdog);
  states.manage(watchdog->guard());
  manage_if(configuration.recorder_sidecar);                                                // 16 ScreenpipeCaptureState
  manage_if(configuration.sidecar_manager);                                                 // 18 SidecarManagerState
  states.manage(std::make_shared<office_runtime::OfficeRuntimeState>());
  states.manage(std::make_shared<handoff::HandoffDesktopState>(
      handoff::HandoffDesktopState{.apps = platform::make_desktop_apps(), .settings = handoff::load_handoff_settings()}));
  states.manage(std::make_shared<host::ChatCancelState>());
  states.manage(std::make_shared<sessions::RunCancellationState>());
  if (configuration.agent_sidecar) {                                                        // 19
    states.manage(std::make_shared<ShellSidecarManagerState>(ShellSidecarManagerState{configuration.agent_sidecar}));
  }
  if (configuration.tool_registry) manage_if(configuration.tool_registry->state);           // 20 McpServerState
  manage_if(configuration.settings);                                                        // 22 SettingsState
  manage_if(configuration.auth_config);                                                     // 24 AuthConfigState
  register_recording_states(states, configuration);
  if (configuration.token_store) register_calendar_integrations(states, configuration.token_store->shared_secrets());
}

void register_participant_observation(host::AppHandle app) {
  auto services = app.states->try_state<recording::CaptureServicesState>();
  if (!services) return;
  services->services.meeting_observation =
      recording::make_participant_observation(app, roster_reader::make_reader_supervisor());
}

void register_account_states(host::AppHandle app) {
  app.states->manage<account::AccountActivation>(std::make_shared<account_switch::AccountSwitch>(app));
  register_chat_turn_seam(*app.states);
  register_account_busy_probe(app);
  register_meeting_detection(app);
  register_screen_context(app);
  install_incognito_hooks(app);
  install_window_titles(app);
  auto login = std::make_shared<account_switch::DesktopLoginSettings>();
  if (const auto wait = core::environment_variable("QUORVIL_LOGIN_CALLBACK_WAIT_MS"); wait && !wait->empty()) {
    char* end = nullptr;
    const long long milliseconds = std::strtoll(wait->c_str(), &end, 10);
    if (end && *end == '\0' && milliseconds > 0) login->callback_wait = std::chrono::milliseconds(milliseconds);
  }
  app.states->manage(login);
}

void create_start_windows(shell::Shell& shell, const std::vector<shell::WindowConfig>& windows) {
  for (const auto& window : windows) {
    if (!window.create) continue;
    if (auto created = shell.create_window(window); !created) {
      core::log::warn("quorvil::app::shell_assembly", "could not create window",
                      {{"window", window.label}, {"error", created.error().message}});
    }
  }
}

std::shared_ptr<const commands::AppContext> build_context_on_large_stack() {
  struct Job {
    std::shared_ptr<const commands::AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        auto assets = std::make_shared<const commands::AssetProvider>(commands::embedded_asset_table());
        job->context = std::make_shared<const commands::AppContext>(commands::build_app_context(std::move(assets)));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0 || pthread_join(thread, nullptr) != 0 || !job.context) {
    core::fatal_error("the application context could not be built");
  }
  return job.context;
}

shell::ShellSetup make_shell_setup(const commands::AppContext& context, ShellWiring wiring) {
  shell::ShellSetup setup;
  setup.product_name = context.config.product_name;
  setup.version = context.config.version;
  setup.identifier = context.config.identifier;
  setup.invoke_key = std::move(wiring.invoke_key);
  setup.assets = context.assets;
  setup.permissions = context.permissions;
  setup.developer_mode = wiring.developer_mode;
  if (auto support = base_folder(core::BaseFolder::AppSupport)) setup.data_dir = *support / "webview";
  if (auto cache = base_folder(core::BaseFolder::Cache)) setup.cache_dir = *cache / "webview";
  setup.on_invoke = std::move(wiring.on_invoke);
  setup.on_page_load = [app = wiring.app](std::string_view label, std::string_view url, shell::PageLoadEvent event) {
    on_window_page_load(app, label, url, event);
  };
  setup.waiting_events = waiting_page_events();
  // Pages of their own, each under its scheme, beside the application's.
  for (auto& scheme : host::check_seam().private_page_schemes()) setup.private_schemes.push_back(std::move(scheme));
  return setup;
}

std::vector<shell::WaitingEventRule> waiting_page_events() {
  return {{live_transcription::kTranscriptLineEvent, live_transcription::transcript_line_replaces}};
}

void register_url_scheme_handler() {
  std::error_code ec;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto data = base_folder(core::BaseFolder::DataHome);
  auto config = base_folder(core::BaseFolder::ConfigHome);
  if (ec || !data || !config) return;
  auto written = shell::install_desktop_entry(*data / "applications", executable, {"quorvil"}, *config / "mimeapps.list");
  if (!written) {
    core::log::warn("quorvil::app::shell_assembly", "Could not register the quorvil: link handler",
                    {{"error", written.error().message}});
  }
}

}  // namespace quorvil::app
