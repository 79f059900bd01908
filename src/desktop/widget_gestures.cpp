/*
 * Turns the shell's button reports into native drags of the "main" window and stores where each
 * completed drag leaves it. A press is parked in main-thread state by the button handler; a later
 * drag request takes it there, starts the move and publishes a non-zero token that the positioning
 * code also reads. The request then sleeps on a bell and, on each ring, compares the token and the
 * gesture generation before it asks for the pointer's state. The monitor has to be installed
 * before a drag can start. Counters and the bell slot may be used from any thread, the monitor may
 * not.
 */
#include "desktop/widget_gestures.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "core/doorbell.h"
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
// Limits a pointer check and a drag start alike. The deadline goes to the asker and is tested
// again inside the queued task, so a task reached late fails instead of acting on an old request.
constexpr auto kGestureStepDeadline = std::chrono::seconds(3);

using Clock = std::chrono::steady_clock;

// The monitor as the main thread keeps it.
struct WidgetMouseMonitor {
  // A drag start is refused while this is false; the exit step sets it back to false on the main
  // thread.
  bool installed = false;
  // Set for a press on any reported window, whereas `pending` is filled only for "main".
  std::optional<std::string> mouse_down_window;
  // The press on the widget that a drag may start from.
  std::optional<shell::ButtonReport> pending;
};

WidgetMouseMonitor& mouse_monitor() {
  static WidgetMouseMonitor monitor;  // touched on the main thread only
  return monitor;
}

// Source of drag tokens. Zero is never handed out, because a drag id of 0 means that no drag is in
// progress.
std::atomic<std::uint64_t>& drag_token_seq() {
  static std::atomic<std::uint64_t> seq{0};
  return seq;
}

// The bell the wait of the drag in progress sleeps on, rung by whatever may have ended the drag:
// a release anywhere (the window manager holds the pointer while it moves the widget, so the
// views see none), a press or release on a view, and the exit step. A new drag takes the slot
// only after a press, which rang the bell of the drag before it.
struct DragBell {
  // Guards the pointer below, not the ringing, which works on a copy.
  std::mutex mutex;
  std::shared_ptr<core::Doorbell> bell;
};

DragBell& drag_bell() {
  static DragBell slot;
  return slot;
}

// Copies the pointer under the lock and rings after unlocking. The copy keeps the bell alive if
// its drag takes it down meanwhile, and a waiter that wakes can lock the slot without contending
// with the ringer.
void ring_drag_bell() {
  auto& slot = drag_bell();
  std::shared_ptr<core::Doorbell> bell;
  {
    std::lock_guard lock(slot.mutex);
    bell = slot.bell;
  }
  if (bell) bell->ring();
}

void hang_drag_bell(std::shared_ptr<core::Doorbell> bell) {
  auto& slot = drag_bell();
  std::lock_guard lock(slot.mutex);
  slot.bell = std::move(bell);
}

// Clears the slot only while it still holds this very bell; a newer drag may have hung its own,
// which must stay reachable for releases.
void take_down_drag_bell(const std::shared_ptr<core::Doorbell>& bell) {
  auto& slot = drag_bell();
  std::lock_guard lock(slot.mutex);
  if (slot.bell == bell) slot.bell.reset();
}

// Ends the drag of `token` unless a newer drag has begun.
void release_drag(std::uint64_t token) {
  // With token 5, an id of 5 becomes 0, while an id of 6 (a newer drag) or 0 (already ended)
  // stays. The local copy is needed because a failed exchange overwrites `expected`.
  std::uint64_t expected = token;
  native_widget_drag_id().compare_exchange_strong(expected, 0);
}

// A started drag: dropping it takes its bell down and ends the drag of its token.
struct DragGuard {
  std::uint64_t token;
  std::shared_ptr<core::Doorbell> bell;
  // Runs on each way out of the wait, including an error and the destruction of a suspended
  // coroutine, so neither the id nor the bell outlives the drag.
  ~DragGuard() {
    take_down_drag_bell(bell);
    release_drag(token);
  }
};

void progress(std::string_view phase) {
  core::log::info(kWidgetGesturesLog, "desktop-widget progress", {{"phase", std::string(phase)}});
}

// Answers whether the first button is down, and keeps "not held" (false) apart from "could not
// tell" (an error). Both callers run it through `run_blocking`, since it waits for the main
// thread's answer.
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

// Checks first, then commits: until the token is stored, a failure leaves the widget and the drag
// id untouched. It runs as one main-thread task, so button reports, which are handled on that
// thread, cannot interleave with it.
core::Result<std::uint64_t> start_drag_on_main_thread(const host::AppHandle& app, std::uint64_t generation,
                                                      Clock::time_point deadline,
                                                      std::shared_ptr<core::Doorbell> bell) {
  shell::Shell& shell = *app.shell;
  if (Clock::now() > deadline) return core::fail("Widget drag timed out; press and drag the widget again.");
  if (!shell.is_main_thread()) return core::fail("Widget drag requires the main thread.");
  // The generation was read when the request arrived. If it was 7 and a release has made it 8, the
  // press behind the request is over and no drag may start.
  if (widget_gesture_generation().load() != generation) {
    return core::fail("Widget gesture changed before dragging could start.");
  }
  auto state = shell.window_state("main");
  if (!state) return core::fail("Widget native window is unavailable.");
  const shell::PointerDevice device = shell.pointer_device();
  auto& monitor = mouse_monitor();
  if (!monitor.installed) return core::fail("Widget mouse monitor is unavailable.");
  // Takes the press out, so one press can start at most one drag, even when a check below fails.
  const auto press = std::exchange(monitor.pending, std::nullopt);
  if (!press || !device.first_button) {
    return core::fail("No active widget mouse-down is available; press and drag the widget again.");
  }
  // The press is given in the view's logical units and is scaled to physical pixels from the inner
  // origin: inner x 100, press x 20 and scale 1.5 give 130. A scale that is not positive counts as
  // 1.
  const double scale = state->scale_factor > 0 ? state->scale_factor : 1;
  const shell::Point frame = state->outer.position;
  const shell::Point pressed{state->inner.position.x + press->in_view.x * scale,
                             state->inner.position.y + press->in_view.y * scale};
  auto origin = widget_drag_origin(frame, pressed, device.position);
  if (!origin) return std::unexpected(origin.error());
  // Asked again right before committing, because the button may have gone up since the device was
  // first read.
  if (widget_gesture_generation().load() != generation || !shell.pointer_device().first_button) {
    return core::fail("Widget gesture ended before dragging could start.");
  }
  // `fetch_add` returns the old value, so the first token is 1; the loop skips 0 should the
  // counter wrap.
  std::uint64_t token = drag_token_seq().fetch_add(1) + 1;
  while (token == 0) token = drag_token_seq().fetch_add(1) + 1;
  // Stored before the window moves, so that `set_widget_position` and `reanchor_widget` already
  // leave the widget where the drag puts it.
  native_widget_drag_id().store(token);
  // Hung on the main thread, where the releases are reported: none after the check above is missed.
  hang_drag_bell(std::move(bell));
  // Skipped when the pointer has not moved since the press, as the origin then equals the frame.
  if (origin->x != frame.x || origin->y != frame.y) {
    (void)shell::set_window_physical_position(shell, "main", {shell::to_pixel(origin->x), shell::to_pixel(origin->y)});
  }
  // A refused move is only logged: the token is still returned, and the usual wait and cleanup
  // follow.
  if (auto moving = shell.begin_window_move("main", *press); !moving) {
    core::log::warn(kWidgetGesturesLog, "Could not start the widget's move", {{"error", moving.error().message}});
  }
  progress("native_drag_started");
  return token;
}

// The wait of a started drag: it sleeps until its bell rings, then ends when the drag's token was
// taken or a new gesture began, else hands one pointer check to the main thread and ends when
// the button is up.
core::Task<core::Status> wait_for_release(host::AppHandle app, std::shared_ptr<core::Doorbell> bell,
                                          std::uint64_t token, std::uint64_t generation) {
  while (true) {
    co_await bell->wait();
    // A press or release seen by a view changes both values, so the wait ends here without asking
    // the main thread. The release handler only rings, which leaves the decision to the pointer
    // check below.
    if (native_widget_drag_id().load() != token || widget_gesture_generation().load() != generation) {
      co_return core::ok();
    }
    auto check = [app] { return check_pointer(app); };
    auto held = co_await core::Runtime::global().run_blocking(std::move(check));
    // A failed check ends the drag with an error rather than sleeping again, as no further ring is
    // certain.
    if (!held) co_return core::fail(held.error().message);
    if (!*held) co_return core::ok();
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

// For a frame at x 100, pressed at 130 with the pointer now at 142, the new origin is 112. The
// result is tested as well as the inputs, since finite values can still overflow in the sum.
core::Result<shell::Point> widget_drag_origin(shell::Point frame, shell::Point pressed, shell::Point pointer) {
  for (double v : {frame.x, frame.y, pressed.x, pressed.y, pointer.x, pointer.y}) {
    if (!std::isfinite(v)) return core::fail("Widget drag coordinates are invalid.");
  }
  const shell::Point origin{frame.x + (pointer.x - pressed.x), frame.y + (pointer.y - pressed.y)};
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return core::fail("Widget drag coordinates are invalid.");
  return origin;
}

// Every report, press or release, on any window, ends the gesture before it. The generation and
// the id change before the bell rings, so the woken wait finds them changed.
void observe_widget_button(const host::AppHandle& app, std::string_view label, const shell::ButtonReport& report) {
  if (!app.shell->is_main_thread()) return;
  auto& monitor = mouse_monitor();
  widget_gesture_generation().fetch_add(1);
  native_widget_drag_id().store(0);
  monitor.pending.reset();
  ring_drag_bell();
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
  // The handler holds its own copy of `app`, which stays until the exit step replaces the handler.
  shell::set_button_handler(
      [app](std::string_view label, const shell::ButtonReport& report) { observe_widget_button(app, label, report); });
  shell::set_release_handler(ring_drag_bell);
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
  // These steps work from any thread, unlike the hover views and the monitor. The counters again
  // change before the ring, so a waiting drag ends without another pointer check.
  widget_gesture_generation().fetch_add(1);
  native_widget_drag_id().store(0);
  ring_drag_bell();
  shell::set_button_handler({});
  shell::set_release_handler({});
  if (app.shell->is_main_thread()) mouse_monitor() = WidgetMouseMonitor{};
}

core::Task<core::Result<bool>> widget_pointer_pressed(host::CallingWindow window, host::AppHandle app) {
  if (window.label != "main") co_return core::fail("Only the widget can check its pointer state.");
  auto check = [app] { return check_pointer(app); };
  co_return co_await core::Runtime::global().run_blocking(std::move(check));
}

core::Task<core::Status> start_widget_drag(host::CallingWindow window, host::AppHandle app) {
  if (window.label != "main") co_return core::fail("Only the widget can start a widget drag.");
  // Read before the first suspension, so that any press or release while the start is being
  // scheduled makes it stale.
  const std::uint64_t generation = widget_gesture_generation().load();
  const auto deadline = Clock::now() + kGestureStepDeadline;
  // Created here so that the start step can hang it and this coroutine can wait on the same bell.
  auto bell = std::make_shared<core::Doorbell>();
  auto start = [app, generation, deadline, bell] {
    return ask_main_thread<std::uint64_t>(
        app, deadline,
        [app, generation, deadline, bell] { return start_drag_on_main_thread(app, generation, deadline, bell); },
        {.not_scheduled = "Could not schedule the widget drag.",
         .timed_out = "Widget drag timed out; press and drag the widget again.",
         .ended = "Widget drag dispatch ended unexpectedly."});
  };
  auto token = co_await core::Runtime::global().run_blocking(std::move(start));
  if (!token) co_return core::fail(token.error().message);
  core::Status released;
  {
    // The inner scope ends the drag before the place is recorded. With the id still set,
    // `set_widget_position` would store the clamped position but not move a widget that was
    // dropped partly off screen.
    const DragGuard guard{*token, bell};
    released = co_await wait_for_release(app, bell, *token, generation);
  }
  // After a failed wait the widget's place is not recorded.
  if (!released) co_return core::fail(released.error().message);
  auto place = [app] { record_widget_place(app); };
  co_await core::Runtime::global().run_blocking(std::move(place));
  co_return core::Status{};
}

}  // namespace quorvil::desktop
