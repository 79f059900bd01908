#include "desktop/widget_gestures.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

#include "core/log.h"
#include "desktop/desktop_hover.h"
#include "desktop/main_thread_call.h"
#include "desktop/ui_state.h"
#include "desktop/widget_position.h"
#include "desktop/window_commands.h"
#include "shell/pointer_crossings.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kWidgetGesturesLog = "quorvil::desktop::widget_gestures";
constexpr auto kGestureStepDeadline = std::chrono::seconds(3);
constexpr auto kDragPollInterval = std::chrono::milliseconds(16);

using Clock = std::chrono::steady_clock;

// The monitor as the main thread keeps it.
struct WidgetMouseMonitor {
  bool installed = false;
  std::optional<std::string> mouse_down_window;
  // The press on the widget that a drag may start from.
  std::optional<shell::ButtonReport> pending;
};

WidgetMouseMonitor& mouse_monitor() {
  static WidgetMouseMonitor monitor;  // touched on the main thread only
  return monitor;
}

std::atomic<std::uint64_t>& drag_token_seq() {
  static std::atomic<std::uint64_t> seq{0};
  return seq;
}

// Ends the drag of `token` unless a newer drag has begun.
void release_drag(std::uint64_t token) {
  std::uint64_t expected = token;
  native_widget_drag_id().compare_exchange_strong(expected, 0);
}

void progress(std::string_view phase) {
  core::log::info(kWidgetGesturesLog, "desktop-widget progress", {{"phase", std::string(phase)}});
}

core::Result<bool> check_pointer(const host::AppHandle& app) {
  const auto deadline = Clock::now() + kGestureStepDeadline;
  return ask_main_thread<bool>(
      app, deadline,
      [app, deadline]() -> core::Result<bool> {
        if (Clock::now() > deadline) return core::fail("Widget pointer check timed out.");
        if (!app.shell->is_main_thread()) return core::fail("Widget pointer check requires the main thread.");
        return app.shell->pointer_device().first_button;
      },
      {.not_scheduled = "Could not schedule the widget pointer check.",
       .timed_out = "Widget pointer check timed out.",
       .ended = "Widget pointer check ended unexpectedly."});
}

core::Result<std::uint64_t> start_drag_on_main_thread(const host::AppHandle& app, std::uint64_t generation,
                                                      Clock::time_point deadline) {
  shell::Shell& shell = *app.shell;
  if (Clock::now() > deadline) return core::fail("Widget drag timed out; press and drag the widget again.");
  if (!shell.is_main_thread()) return core::fail("Widget drag requires the main thread.");
  if (widget_gesture_generation().load() != generation) {
    return core::fail("Widget gesture changed before dragging could start.");
  }
  auto state = shell.window_state("main");
  if (!state) return core::fail("Widget native window is unavailable.");
  const shell::PointerDevice device = shell.pointer_device();
  auto& monitor = mouse_monitor();
  if (!monitor.installed) return core::fail("Widget mouse monitor is unavailable.");
  const auto press = std::exchange(monitor.pending, std::nullopt);
  if (!press || !device.first_button) {
    return core::fail("No active widget mouse-down is available; press and drag the widget again.");
  }
  const double scale = state->scale_factor > 0 ? state->scale_factor : 1;
  const shell::Point frame = state->outer.position;
  const shell::Point pressed{state->inner.position.x + press->in_view.x * scale,
                             state->inner.position.y + press->in_view.y * scale};
  auto origin = widget_drag_origin(frame, pressed, device.position);
  if (!origin) return std::unexpected(origin.error());
  if (widget_gesture_generation().load() != generation || !shell.pointer_device().first_button) {
    return core::fail("Widget gesture ended before dragging could start.");
  }
  std::uint64_t token = drag_token_seq().fetch_add(1) + 1;
  while (token == 0) token = drag_token_seq().fetch_add(1) + 1;
  native_widget_drag_id().store(token);
  if (origin->x != frame.x || origin->y != frame.y) {
    (void)shell::set_window_physical_position(shell, "main", {shell::to_pixel(origin->x), shell::to_pixel(origin->y)});
  }
  if (auto moving = shell.begin_window_move("main", *press); !moving) {
    core::log::warn(kWidgetGesturesLog, "Could not start the widget's move", {{"error", moving.error().message}});
  }
  progress("native_drag_started");
  return token;
}

// The wait of a started drag, on a thread of its own for as long as the button is held: it
// wakes every 16 ms and hands one pointer check to the main thread per wake, until the button is
// up, the drag's token is taken or a new gesture begins.
core::Status wait_for_release(const host::AppHandle& app, std::uint64_t token, std::uint64_t generation) {
  while (true) {
    std::this_thread::sleep_for(kDragPollInterval);
    if (native_widget_drag_id().load() != token || widget_gesture_generation().load() != generation) return core::ok();
    auto held = check_pointer(app);
    if (!held) return core::fail(held.error().message);
    if (!*held) return core::ok();
  }
}

// Where the drag left the widget becomes its place, kept inside its monitor.
void record_widget_place(const host::AppHandle& app) {
  auto ui = app.states->try_state<UiStateWrapper>();
  auto position = shell::window_outer_position(*app.shell, "main");
  if (ui && position) set_widget_position(position->x, position->y, *ui, app);
}

}  // namespace

std::atomic<std::uint64_t>& widget_gesture_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

std::optional<std::string> widget_mouse_down_window() { return mouse_monitor().mouse_down_window; }

core::Result<shell::Point> widget_drag_origin(shell::Point frame, shell::Point pressed, shell::Point pointer) {
  for (double v : {frame.x, frame.y, pressed.x, pressed.y, pointer.x, pointer.y}) {
    if (!std::isfinite(v)) return core::fail("Widget drag coordinates are invalid.");
  }
  const shell::Point origin{frame.x + (pointer.x - pressed.x), frame.y + (pointer.y - pressed.y)};
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return core::fail("Widget drag coordinates are invalid.");
  return origin;
}

void observe_widget_button(const host::AppHandle& app, std::string_view label, const shell::ButtonReport& report) {
  if (!app.shell->is_main_thread()) return;
  auto& monitor = mouse_monitor();
  widget_gesture_generation().fetch_add(1);
  native_widget_drag_id().store(0);
  monitor.pending.reset();
  if (!report.pressed) {
    monitor.mouse_down_window.reset();
    return;
  }
  monitor.mouse_down_window = std::string(label);
  if (label == "main" && app.shell->window_exists("main")) {
    monitor.pending = report;
    progress("original_mouse_down");
  }
}

core::Status install_widget_mouse_monitor(const host::AppHandle& app) {
  if (!app.shell->is_main_thread()) return core::fail("Widget gesture monitor requires the main thread.");
  auto& monitor = mouse_monitor();
  if (monitor.installed) return core::ok();
  shell::set_button_handler(
      [app](std::string_view label, const shell::ButtonReport& report) { observe_widget_button(app, label, report); });
  monitor.installed = true;
  progress("monitor_installed");
  return core::ok();
}

void end_widget_gestures(const host::AppHandle& app) {
  core::log::info(kWidgetGesturesLog, "desktop-lifecycle exit_event");
  if (app.shell->is_main_thread()) {
    remove_desktop_hover();
  } else {
    core::log::warn(kWidgetGesturesLog, "native-hover progress", {{"phase", "shutdown_off_main_thread"}});
  }
  widget_gesture_generation().fetch_add(1);
  native_widget_drag_id().store(0);
  shell::set_button_handler({});
  if (app.shell->is_main_thread()) mouse_monitor() = WidgetMouseMonitor{};
}

core::Task<core::Result<bool>> widget_pointer_pressed(host::CallingWindow window, host::AppHandle app) {
  if (window.label != "main") co_return core::fail("Only the widget can check its pointer state.");
  auto check = [app] { return check_pointer(app); };
  co_return co_await core::Runtime::global().run_blocking(std::move(check));
}

core::Task<core::Status> start_widget_drag(host::CallingWindow window, host::AppHandle app) {
  if (window.label != "main") co_return core::fail("Only the widget can start a widget drag.");
  const std::uint64_t generation = widget_gesture_generation().load();
  const auto deadline = Clock::now() + kGestureStepDeadline;
  auto start = [app, generation, deadline] {
    return ask_main_thread<std::uint64_t>(
        app, deadline, [app, generation, deadline] { return start_drag_on_main_thread(app, generation, deadline); },
        {.not_scheduled = "Could not schedule the widget drag.",
         .timed_out = "Widget drag timed out; press and drag the widget again.",
         .ended = "Widget drag dispatch ended unexpectedly."});
  };
  auto token = co_await core::Runtime::global().run_blocking(std::move(start));
  if (!token) co_return core::fail(token.error().message);
  auto wait = [app, token = *token, generation] { return wait_for_release(app, token, generation); };
  auto released = co_await core::Runtime::global().run_on_own_thread(std::move(wait));
  release_drag(*token);
  if (!released) co_return core::fail(released.error().message);
  auto place = [app] { record_widget_place(app); };
  co_await core::Runtime::global().run_blocking(std::move(place));
  co_return core::Status{};
}

}  // namespace quorvil::desktop
