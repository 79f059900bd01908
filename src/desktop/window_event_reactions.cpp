#include "desktop/window_event_reactions.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "desktop/chat_placement.h"
#include "desktop/ui_state.h"
#include "desktop/utility_stacking.h"
#include "desktop/widget_gestures.h"
#include "desktop/widget_position.h"
#include "desktop/widget_stacking.h"
#include "host/app_spawn.h"

namespace quorvil::desktop {
namespace {

constexpr std::int64_t kFollowThreshold = 3;
constexpr auto kSettlePeriod = std::chrono::milliseconds(200);

core::Task<void> run_time_sleep(std::chrono::milliseconds period) { co_await core::sleep_for(period); }

// Runs after any writer that holds the UI state, then places the chat again.
core::Task<void> refresh_ui(host::AppHandle app) {
  if (auto ui = app.states->try_state<UiStateWrapper>()) {
    std::lock_guard lock(ui->mutex);
  }
  sync_ui_state(app, WindowSync::ApplyWindows);
  co_return;
}

core::Task<void> settle_drag_task(host::AppHandle app, std::shared_ptr<ChatbotDragState> drag) {
  co_await settle_chat_drag(*drag, run_time_sleep, [app] {
    if (auto ui = app.states->try_state<UiStateWrapper>()) {
      std::lock_guard lock(ui->mutex);
    }
    sync_ui_state(app, WindowSync::ApplyWindows);
  });
}

// The chat counts as moved by the person while the first button is held after a press on it.
bool dragged_by_the_person(const host::AppHandle& app) {
  const auto pressed = widget_mouse_down_window();
  return pressed && *pressed == "chatbot" && app.shell->pointer_device().first_button;
}

bool leaves_the_widget_alone(const shell::Shell& shell, std::string_view label) {
  auto state = shell.window_state(label);
  return !state || state->minimized || state->fullscreen;
}

void follow_chat_move(const host::AppHandle& app) {
  shell::Shell& shell = *app.shell;
  if (!shell.is_main_thread() || !shell.window_exists("chatbot") || !shell.window_exists("main")) return;
  if (!dragged_by_the_person(app)) return;
  if (leaves_the_widget_alone(shell, "chatbot") || leaves_the_widget_alone(shell, "main")) return;
  if (auto maximize = app.states->try_state<ChatbotMaximizeState>();
      maximize && (maximize->maximized.load() || maximize->transition.load())) {
    return;
  }
  auto ui = app.states->try_state<UiStateWrapper>();
  auto chat = shell::window_outer_position(shell, "chatbot");
  if (!ui || !chat) return;
  std::unique_lock lock(ui->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const shell::PixelPoint widget = ui->record.widget_position;
  auto expected = chat_anchor_position(app, widget.x, widget.y);
  if (!expected) return;
  auto followed = followed_widget_position(widget, *chat, *expected);
  if (!followed) return;
  if (auto drag = app.states->try_state<ChatbotDragState>()) {
    drag->generation.fetch_add(1);
    if (!drag->moving.exchange(true)) host::spawn_for_app(app, settle_drag_task(app, drag));
  }
  ui->record.widget_position = clamp_widget_position(app, *followed);
  (void)shell::set_window_physical_position(shell, "main", ui->record.widget_position);
}

}  // namespace

std::optional<shell::PixelPoint> followed_widget_position(shell::PixelPoint widget, shell::PixelPoint chat,
                                                          shell::PixelPoint expected_chat) {
  const std::int64_t dx = std::int64_t{chat.x} - expected_chat.x;
  const std::int64_t dy = std::int64_t{chat.y} - expected_chat.y;
  if (std::llabs(dx) < kFollowThreshold && std::llabs(dy) < kFollowThreshold) return std::nullopt;
  return shell::PixelPoint{static_cast<std::int32_t>(widget.x + dx), static_cast<std::int32_t>(widget.y + dy)};
}

core::Task<void> settle_chat_drag(ChatbotDragState& drag, SettleSleep sleep, std::function<void()> synchronise) {
  while (true) {
    const std::uint64_t seen = drag.generation.load();
    co_await sleep(kSettlePeriod);
    if (drag.generation.load() == seen) break;
  }
  drag.moving.store(false);
  synchronise();
}

void handle_window_event(const host::AppHandle& app, std::string_view label, shell::WindowEvent event) {
  switch (event) {
    case shell::WindowEvent::Moved:
      if (label == "chatbot") follow_chat_move(app);
      break;
    case shell::WindowEvent::Resized:
      if (label == "main") host::spawn_for_app(app, refresh_ui(app));
      break;
    case shell::WindowEvent::FocusGained:
      if (label == "main" || label == "chatbot") {
        host::spawn_for_app(app, recover_widget_stacking(app));
      } else if (!is_offer_window(label)) {
        if (is_utility_window(label)) update_utility_window_stacking(app, label, true);
        keep_offers_on_top(*app.shell);
      }
      break;
    case shell::WindowEvent::FocusLost:
      if (is_utility_window(label)) update_utility_window_stacking(app, label, false);
      break;
    case shell::WindowEvent::StackingChanged:
      follow_stacking(*app.shell);
      break;
    case shell::WindowEvent::FilesDropped:
      break;
  }
}

}  // namespace quorvil::desktop
