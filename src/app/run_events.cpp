/*
 * Carries the application's life cycle: it brings the main window back, decides what a window's
 * close means and ends the process. A reopen is moved to the main thread, where it leaves
 * incognito mode or shows the window, rebuilding it from the stored definition if it is gone. The
 * exit command, a main window's close that is not kept in the tray and the end of the event loop
 * each run stop_sidecars_for_exit, then flush the standard streams and call _Exit. A missing
 * window can be rebuilt only after set_main_window_definition has stored a definition.
 */
#include "app/run_events.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "desktop/chat_requests.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "desktop/widget_gestures.h"
#include "host/app_spawn.h"
#include "host/check_seam.h"
#include "host/error_event.h"
#include "detection_commands/detection_services.h"
#include "detection_commands/suggestion_window.h"
#include "detection/calendar_state.h"
#include "session_calendar/calendar_current_session.h"
#include "sidecars/process_control.h"

namespace quorvil::app {
namespace {

constexpr std::string_view kRunEventsLog = "quorvil::app::run_events";
constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kChatWindow = "chatbot";
constexpr std::chrono::minutes kExitStepsLimit{2};

// Guards g_main_definition, which is set and read by different functions. It is held just for the
// copy, never while a window is created.
std::mutex g_definition_mutex;
std::optional<shell::WindowConfig> g_main_definition;

bool incognito_active(host::AppHandle app) {
  return app.states->state<desktop::IncognitoState>().active.load();
}

// A failed query counts as not visible.
bool widget_visible(host::AppHandle app) {
  auto visible = app.shell->is_window_visible(kMainWindow);
  return visible && *visible;
}

void print_error(const std::string& text) {
  if (std::fprintf(stderr, "%s\n", text.c_str()) < 0) std::abort();
}

void show_and_focus(host::AppHandle app) {
  // Each step is tried even when the one before failed.
  (void)app.shell->show_window(kMainWindow);
  (void)app.shell->focus_window(kMainWindow);
}

// Runs on the main thread, which handle_reopen sees to. Leaving incognito mode is tried first, and
// its success ends the recovery; otherwise the window is shown or rebuilt, and the exit from
// incognito mode is tried once more.
void recover_main_window(host::AppHandle app) {
  core::log::info(kRunEventsLog, "desktop-lifecycle reopen_recovery_started",
                  {{"incognito", incognito_active(app)}, {"widget_exists", app.shell->window_exists(kMainWindow)}});

  if (incognito_active(app)) {
    if (auto restored = desktop::exit_incognito(app)) {
      core::log::info(kRunEventsLog, "desktop-lifecycle reopen_incognito_restored", {{"widget_visible", widget_visible(app)}});
      return;
    } else {
      print_error("[incognito] Restore failed: " + restored.error().message);
    }
  }

  if (app.shell->window_exists(kMainWindow)) {
    (void)app.shell->unminimize_window(kMainWindow);
    show_and_focus(app);
  } else {
    std::optional<shell::WindowConfig> definition;
    {
      std::lock_guard lock(g_definition_mutex);
      definition = g_main_definition;
    }
    // Without a stored definition nothing is built, and the closing log entry then reports that no
    // widget exists.
    if (definition) {
      if (auto built = app.shell->create_window(*definition)) {
        show_and_focus(app);
      } else {
        print_error("[single-instance] failed to recreate main window: " + built.error().message);
      }
    }
  }

  // Second chance for a first attempt that failed: the window may have been missing then and has
  // been rebuilt since. Without a window the attempt is not repeated.
  if (incognito_active(app) && app.shell->window_exists(kMainWindow)) {
    if (auto restored = desktop::exit_incognito(app); !restored) {
      print_error("[incognito] Restore after widget recovery failed: " + restored.error().message);
    }
  }

  core::log::info(kRunEventsLog, "desktop-lifecycle reopen_recovery_finished",
                  {{"incognito", incognito_active(app)},
                   {"widget_exists", app.shell->window_exists(kMainWindow)},
                   {"widget_visible", widget_visible(app)}});
}

}  // namespace

std::string_view reopen_source_name(ReopenSource source) {
  return source == ReopenSource::SecondInstance ? "SecondInstance" : "MacReopen";
}

// Passing nullopt clears the definition, after which a reopen no longer rebuilds a missing window.
void set_main_window_definition(std::optional<shell::WindowConfig> config) {
  std::lock_guard lock(g_definition_mutex);
  g_main_definition = std::move(config);
}

void handle_run_event(host::AppHandle app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::ExitRequested:
      core::log::info(kRunEventsLog, "desktop-lifecycle exit_requested_event", {{"requested_code", event.requested_code}});
      break;
    case shell::RunEventKind::Reopen:
      core::log::info(kRunEventsLog, "desktop-lifecycle macos_reopen_event",
                      {{"has_visible_windows", event.has_visible_windows}});
      handle_reopen(app, ReopenSource::MacReopen);
      break;
    // Only the gestures end here; the sidecars are stopped by run_until_exit once the loop has
    // returned.
    case shell::RunEventKind::Exit:
      desktop::end_widget_gestures(app);
      break;
    default:
      break;
  }
}

void handle_reopen(host::AppHandle app, ReopenSource source) {
  core::log::info(kRunEventsLog, "desktop-lifecycle reopen_requested", {{"source", reopen_source_name(source)}});
  if (app.shell->is_main_thread()) {
    recover_main_window(app);
    return;
  }
  // The handle is captured by value, since the closure may run after this function has returned.
  if (!app.shell->run_on_main_thread([app] { recover_main_window(app); })) {
    core::log::warn(kRunEventsLog, "desktop-lifecycle reopen_dispatch_failed");
  }
}

// sidecarManager must not be null, as it is dereferenced at once. The manager inside it may be
// null: the sidecar steps are then skipped and the process still ends.
core::Task<void> exit_app(host::AppHandle, std::shared_ptr<SidecarManagerState> sidecarManager) {
  core::log::info(kRunEventsLog, "desktop-lifecycle explicit_exit_command");
  co_await shutdown_task(sidecarManager->manager, ShutdownEnd::ExitProcess);
}

namespace {

// Detection on and asked to keep running: the program goes to the tray and the suggestion
// window still shows.
bool keep_running_in_tray(const host::AppHandle& app) {
  const auto preferences = detection_commands::meeting_detection_preferences(app);
  // Both preferences are needed; with either one off, the close goes on to end the program.
  if (!preferences.enabled || !preferences.keep_running_on_close) return false;
  if (auto kept = desktop::enter_incognito(app); !kept) {
    core::log::warn(kRunEventsLog, "Could not keep Quorvil in the tray", {{"error", kept.error().message}});
    // The widget stays on screen; the person learns why it did not go to the tray.
    host::emit_generic_error(app, kept.error().message);
  }
  if (auto detection = app.states->try_state<detection_commands::MeetingDetectionState>()) {
    detection_commands::sync_meeting_suggestion_window(app, *detection);
  }
  // Also reached when enter_incognito failed, so the close is still answered with Keep and the
  // process goes on.
  return true;
}

// Closing the chat window hides it at once, as a forced hide whose number the record takes
// unless a newer request came in meanwhile; the window itself stays, for the widget to show.
void hide_closed_chat(host::AppHandle app) {
  auto ui = app.states->try_state<desktop::UiStateWrapper>();
  if (!ui) return;
  // The number is taken and the mark raised before the task is spawned, so the hide keeps the
  // place in the request order it had at the close, however late the task runs.
  const std::uint64_t number = ui->take_request_number();
  ui->raise_hide_mark(number);
  // The lambda captures nothing and takes its values as parameters, because the coroutine's frame
  // keeps parameters alive while captures would die with the temporary lambda.
  host::spawn_for_app(app, [](host::AppHandle app, std::shared_ptr<desktop::UiStateWrapper> ui,
                              std::uint64_t number) -> core::Task<void> {
    desktop::force_hide_chatbot_state(*ui, app, number);
    co_return;
  }(app, ui, number));
}

}  // namespace

shell::CloseAnswer handle_close_requested(host::AppHandle app, std::string_view label) {
  if (label == kChatWindow) {
    hide_closed_chat(app);
    return shell::CloseAnswer::Keep;
  }
  if (label == detection_commands::kSuggestionWindow) {
    if (auto detection = app.states->try_state<detection_commands::MeetingDetectionState>()) {
      detection_commands::close_meeting_suggestion(app, *detection);
    }
    return shell::CloseAnswer::Keep;
  }
  if (label == session_calendar::kCalendarWindowLabel) {
    // The state may be absent; the window closes either way, and only the clearing of its requests
    // is skipped.
    if (auto calendar = app.states->try_state<detection::CalendarState>()) {
      detection::clear_calendar_window_requests(*calendar);
    }
    return shell::CloseAnswer::Close;
  }
  if (label != kMainWindow) return shell::CloseAnswer::Close;
  if (keep_running_in_tray(app)) return shell::CloseAnswer::Keep;
  auto sidecars = app.states->try_state<SidecarManagerState>();
  // Spawned, not awaited, because the shell needs its answer now. Without a managed state the
  // manager is null, and the task goes straight to ending the process.
  core::Runtime::global().spawn(shutdown_task(sidecars ? sidecars->manager : nullptr, ShutdownEnd::ExitProcess));
  return shell::CloseAnswer::Close;
}

core::Task<void> shutdown_task(std::shared_ptr<sidecars::SidecarManager> manager, ShutdownEnd end) {
  // For a caller that still has work to do afterwards, as relaunch_application has with its
  // script. Listeners left on the ports are not looked for on this path.
  if (end == ShutdownEnd::SidecarsStopped) {
    if (manager) co_await manager->stop_all_sidecars();
    co_return;
  }
  co_await stop_sidecars_for_exit(std::move(manager));
  exit_process();
}

core::Task<void> stop_sidecars_for_exit(std::shared_ptr<sidecars::SidecarManager> manager) {
  if (!manager) co_return;
  // The ports are read before the stop, as the manager may no longer know them once its sidecars
  // are gone. They are then cleared one after another.
  const std::vector<std::uint16_t> ports = co_await manager->sidecar_ports();
  co_await manager->stop_all_sidecars();
  for (std::uint16_t port : ports) co_await sidecars::terminate_port_listeners(port);
}

void run_until_exit(host::AppHandle app, const std::function<void()>& before_end) {
  int status = app.shell->run([app](const shell::RunEvent& event) { handle_run_event(app, event); });
  // A watched run's judgement may have the last word on the status.
  status = host::check_seam().settle_exit_status(status);
  // The loop has ended (SIGINT or SIGTERM): the exit command's steps, with a deadline far
  // beyond their own (a sidecar that outlives it still ends with the process).
  core::log::info(kRunEventsLog, "desktop-lifecycle event_loop_ended", {{"status", status}});
  auto sidecars = app.states->try_state<SidecarManagerState>();
  // Blocking this thread is possible now that the event loop has returned. A timeout or an error
  // is logged, and the end of the process goes on regardless.
  auto stopped = core::Runtime::global().block_on(stop_sidecars_for_exit(sidecars ? sidecars->manager : nullptr),
                                                  kExitStepsLimit);
  if (!stopped) core::log::warn(kRunEventsLog, "desktop-lifecycle exit_steps_failed", {{"error", stopped.error().message}});
  if (before_end) before_end();
  // _Exit neither flushes the C streams nor runs static destructors or atexit handlers, so output
  // still buffered would be lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// May be called while the caller holds locks, as relaunch_application does: _Exit unwinds nothing,
// so no guard is released ahead of the process's end.
void exit_process() {
  core::log::info(kRunEventsLog, "desktop-lifecycle process_exit_called");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace quorvil::app
