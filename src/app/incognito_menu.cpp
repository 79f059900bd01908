#include "app/incognito_menu.h"

#include <memory>

#include "app/run_events.h"
#include "app/sidecar_manager_state.h"
#include "app/translation_catalogs.h"
#include "desktop/incognito.h"
#include "desktop/incognito_tray.h"
#include "host/app_spawn.h"
#include "recording/finish_recording.h"
#include "recording/pause_resume.h"
#include "recording/recording_commands.h"
#include "session_calendar/calendar_window.h"
#include "settings/language_commands.h"

namespace quorvil::app {
namespace {

constexpr std::string_view kPrefix = "incognito-";

// The failure text of an action: none when it succeeded or failed without a text.
core::Task<std::optional<std::string>> run_recording_action(host::AppHandle app, const std::string& action) {
  auto sessions = app.states->try_state<sessions::SessionManagerState>();
  auto pipeline = app.states->try_state<capture::AudioPipelineState>();
  auto autosave = app.states->try_state<live_transcription::TranscriptAutosaveState>();
  auto ui = app.states->try_state<desktop::UiStateWrapper>();
  auto config = app.states->try_state<settings::ConfigWrapper>();
  if (!sessions || !pipeline || !autosave || !ui || !config) co_return "Recording action failed";
  host::CommandEnvelope<core::Json> answer;
  if (action == "start") {
    answer = co_await recording::start_recording_command(std::nullopt, std::nullopt, std::nullopt, *sessions, *autosave,
                                                         *pipeline, app);
  } else if (action == "pause") {
    answer = co_await recording::pause_recording_command(*sessions, *ui, *pipeline, *autosave, app);
  } else if (action == "resume") {
    answer = co_await recording::resume_recording_command(*sessions, *ui, *pipeline, *autosave, app);
  } else {
    answer = co_await recording::finish_recording_command(*sessions, *pipeline, *autosave, *config, app);
  }
  if (answer.success || !answer.error || answer.error->empty()) co_return std::nullopt;
  co_return answer.error;
}

}  // namespace

void handle_incognito_menu_event(host::AppHandle app, std::string_view item_id) {
  auto& state = app.states->state<desktop::IncognitoState>();
  if (!item_id.starts_with(kPrefix) || !state.active.load()) return;
  const std::string_view action = item_id.substr(kPrefix.size());
  if (action == "exit") {
    host::spawn_for_app(app, quit_from_incognito(app));
    return;
  }
  if (action == "restore-quorvil") {
    desktop::handle_incognito_tray_click(app);
    return;
  }
  if (action != "start" && action != "pause" && action != "resume" && action != "finish") return;
  if (state.action_in_flight.exchange(true)) return;
  desktop::refresh_incognito_menu(app);
  host::spawn_for_app(app, run_incognito_action(app, std::string(action)));
}

core::Task<void> run_incognito_action(host::AppHandle app, std::string action) {
  const std::optional<std::string> failure = co_await run_recording_action(app, action);
  auto& state = app.states->state<desktop::IncognitoState>();
  state.action_in_flight.store(false);
  desktop::refresh_incognito_menu(app);
  if (!failure) co_return;
  desktop::report_incognito_error(fmt::format("[incognito] {}: {}", action, *failure));
  (void)app.shell->run_on_main_thread([app, tooltip = desktop::failed_action_tooltip(action)] {
    if (app.shell->tray_exists(desktop::kIncognitoTray)) (void)app.shell->set_tray_tooltip(desktop::kIncognitoTray, tooltip);
  });
}

core::Task<void> quit_from_incognito(host::AppHandle app) {
  auto sidecars = app.states->try_state<SidecarManagerState>();
  co_await exit_app(app, sidecars ? sidecars : std::make_shared<SidecarManagerState>());
}

void install_incognito_hooks(host::AppHandle app) {
  auto& hooks = app.states->state<desktop::IncognitoState>().hooks;
  hooks.menu_text = [app](std::string_view key) {
    auto config = app.states->try_state<settings::ConfigWrapper>();
    const std::string language = config ? settings::current_language(*config) : std::string();
    return std::string(context_menu_text(language, key));
  };
  hooks.on_menu = [app](std::string item_id) { handle_incognito_menu_event(app, item_id); };
  hooks.hide_session_calendar_window = [app] { session_calendar::hide_session_calendar_window(app); };
}

}  // namespace quorvil::app
