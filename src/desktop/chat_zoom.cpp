#include "desktop/chat_zoom.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/async_lock.h"
#include "core/log.h"
#include "desktop/chat_window_state.h"
#include "desktop/incognito.h"
#include "desktop/main_thread_call.h"
#include "desktop/ui_state.h"
#include "desktop/widget_relocation.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kChatZoomLog = "quorvil::desktop::chat_zoom";
constexpr auto kStepDeadline = std::chrono::seconds(3);
constexpr double kGeometryLimit = 10'000'000;

using Clock = std::chrono::steady_clock;

// What the main thread keeps of the last change: whether the chat is zoomed, and the frame it
// had before that change with the size of its content then (physical pixels). A restore asks
// for that content size: right after a zoom, before the window manager has answered it, the
// window's frame and content read from two different moments.
struct ChatZoomMemory {
  bool zoomed = false;
  shell::Rect saved_frame;
  shell::Size saved_content;
};

ChatZoomMemory& zoom_memory() {
  static ChatZoomMemory memory;  // touched on the main thread only
  return memory;
}

double scale_of(const shell::WindowState& state) { return state.scale_factor > 0 ? state.scale_factor : 1; }

// Gives the window the content size `content` and puts its outer top-left corner at `corner`
// (physical pixels).
core::Status place_window(shell::Shell& shell, std::string_view label, shell::Point corner, shell::Size content,
                          double scale) {
  QV_TRY(shell.set_window_size(label, shell::Size{content.width / scale, content.height / scale}));
  return shell.set_window_position(label, shell::Point{corner.x / scale, corner.y / scale});
}

// Moves and sizes the window so that its outer rectangle becomes `outer` (physical pixels);
// the frame the window manager draws keeps its size.
core::Status set_outer_frame(shell::Shell& shell, std::string_view label, const shell::Rect& outer) {
  auto state = shell.window_state(label);
  if (!state) return std::unexpected(state.error());
  const double frame_width = std::max(state->outer.size.width - state->inner.size.width, 0.0);
  const double frame_height = std::max(state->outer.size.height - state->inner.size.height, 0.0);
  return place_window(shell, label, outer.position,
                      shell::Size{outer.size.width - frame_width, outer.size.height - frame_height}, scale_of(*state));
}

// Puts back the frame the window had before the zoom, from the content size it had then.
core::Status put_frame_back(shell::Shell& shell, std::string_view label, const ChatZoomMemory& memory) {
  auto state = shell.window_state(label);
  if (!state) return std::unexpected(state.error());
  return place_window(shell, label, memory.saved_frame.position, memory.saved_content, scale_of(*state));
}

core::AsyncMutex& zoom_lock() {
  static core::AsyncMutex lock;
  return lock;
}

// The request in force when the user pressed the button: any request recorded since, or a
// forced hide, cancels the zoom.
std::uint64_t request_epoch(const UiStateRecord& record, std::uint64_t hide_mark) {
  return std::max(hide_mark, record.request_seq);
}

void publish_chat_maximize_state(const host::AppHandle& app, bool maximized) {
  if (auto sent = app.shell->emit_to("chatbot", kChatMaximizedEvent, core::Json(maximized)); !sent) {
    core::log::warn(kChatZoomLog, "Could not publish chat maximize state", {{"error", sent.error().message}});
  }
}

core::Result<bool> zoom_on_main_thread(const host::AppHandle& app, std::uint64_t epoch, Clock::time_point deadline) {
  shell::Shell& shell = *app.shell;
  if (!shell.is_main_thread()) return core::fail("Chat zoom requires the main thread.");
  auto& ui = app.states->state<UiStateWrapper>();
  std::unique_lock lock(ui.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return core::fail("Chat state is busy; try zoom again.");
  const auto mark = ui.hide_mark();
  const auto mode = effective_chatbot_mode(ui.record, mark);
  const bool stale = ui.record.request_seq < mark;
  const auto current_epoch = request_epoch(ui.record, mark);
  lock.unlock();

  auto state = shell.window_state("chatbot");
  if (!state) return core::fail("Chat native window is unavailable.");
  const bool incognito = app.states->state<IncognitoState>().active.load();
  if (incognito || current_epoch != epoch || !state->visible || state->minimized || stale ||
      mode == ChatbotMode::Hidden || Clock::now() > deadline) {
    return core::fail("Chat zoom is no longer available.");
  }
  auto monitor = shell.window_monitor("chatbot");
  if (!monitor) return core::fail("Chat screen is unavailable.");
  const shell::Rect frame = state->outer;
  if (!zoom_geometry_usable(frame, monitor->work_area)) return core::fail("Chat window geometry is unavailable.");

  auto& flags = app.states->state<ChatbotMaximizeState>();
  auto& memory = zoom_memory();
  flags.transition = true;
  const bool zoom = !memory.zoomed;
  flags.maximized = zoom;
  auto placed = zoom ? set_outer_frame(shell, "chatbot", monitor->work_area)
                     : put_frame_back(shell, "chatbot", memory);
  if (!placed) core::log::warn(kChatZoomLog, "Could not place the chat window", {{"error", placed.error().message}});
  memory = ChatZoomMemory{zoom, frame, state->inner.size};
  publish_chat_maximize_state(app, zoom);
  return zoom;
}

// Hands the step to the main thread and waits for its answer; the step itself keeps the deadline.
core::Result<bool> run_zoom_step(const host::AppHandle& app, std::uint64_t epoch, Clock::time_point deadline) {
  return ask_main_thread<bool>(app, std::nullopt, [app, epoch, deadline] { return zoom_on_main_thread(app, epoch, deadline); },
                               {.not_scheduled = "Could not schedule chat zoom.",
                                .timed_out = {},
                                .ended = "Chat zoom ended unexpectedly."});
}

core::Task<core::Status> zoom_task(host::AppHandle app, std::uint64_t epoch, Clock::time_point deadline) {
  auto guard = co_await zoom_lock().lock();
  auto step = [app, epoch, deadline] { return run_zoom_step(app, epoch, deadline); };
  auto zoomed = co_await core::Runtime::global().run_blocking(std::move(step));
  if (!zoomed) co_return core::fail(zoomed.error().message);
  const auto change = *zoomed ? ChatMaximize::Maximized : ChatMaximize::Restored;
  auto place = [app, change] {
    try {
      relocate_widget_for_chat_maximize(app, change);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  const bool placed = co_await core::Runtime::global().run_blocking(std::move(place));
  if (!placed) {
    app.states->state<ChatbotMaximizeState>().transition = false;
    co_return core::fail("Chat widget restoration failed.");
  }
  co_return core::Status{};
}

}  // namespace

bool zoom_geometry_usable(const shell::Rect& frame, const shell::Rect& work_area) {
  for (const auto* rect : {&frame, &work_area}) {
    for (double v : {rect->position.x, rect->position.y, rect->size.width, rect->size.height}) {
      if (!std::isfinite(v) || std::abs(v) >= kGeometryLimit) return false;
    }
    if (!(rect->size.width > 0) || !(rect->size.height > 0)) return false;
  }
  return true;
}

core::Result<bool> get_chatbot_maximized(host::CallingWindow window, host::AppHandle app) {
  if (window.label != "chatbot") return core::fail("Only the chat can read its zoom.");
  return app.states->state<ChatbotMaximizeState>().maximized.load();
}

core::Task<core::Status> toggle_chatbot_maximize(host::CallingWindow window, host::AppHandle app) {
  if (window.label != "chatbot") co_return core::fail("Only the chat can change its zoom.");
  std::uint64_t epoch = 0;
  {
    auto& ui = app.states->state<UiStateWrapper>();
    std::lock_guard lock(ui.mutex);
    epoch = request_epoch(ui.record, ui.hide_mark());
  }
  const auto deadline = Clock::now() + kStepDeadline;
  try {
    co_return co_await zoom_task(app, epoch, deadline);
  } catch (const std::exception&) {
    co_return core::fail("Chat zoom task failed.");
  }
}

}  // namespace quorvil::desktop
