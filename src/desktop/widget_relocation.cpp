/*
 * Moves the widget to a corner while the chat window is maximized and back afterwards. The earlier
 * position waits in the shared maximize state between the two calls, and the UI record is updated
 * before the window is moved and the state synced.
 */
#include "desktop/widget_relocation.h"

#include <algorithm>
#include <mutex>

#include "desktop/chat_window_state.h"
#include "desktop/ui_state.h"

namespace quorvil::desktop {

shell::PixelPoint widget_corner_position(const shell::PixelArea& area, std::optional<shell::PixelSize> widget) {
  // The defaults are the 8-pixel gap plus 80. Each axis is replaced on its own: width 100 and a
  // right edge of 1920 give x = 1920 - 108 = 1812.
  std::int64_t ox = -88, oy = -88;
  if (widget && widget->width > 0) ox = -8 - static_cast<std::int64_t>(widget->width);
  if (widget && widget->height > 0) oy = -8 - static_cast<std::int64_t>(widget->height);
  return {static_cast<std::int32_t>(std::max<std::int64_t>(area.right + ox, area.left)),
          static_cast<std::int32_t>(std::max<std::int64_t>(area.bottom + oy, area.top))};
}

void relocate_widget_for_chat_maximize(const host::AppHandle& app, ChatMaximize change) {
  const bool maximize = change == ChatMaximize::Maximized;
  shell::Shell& shell = *app.shell;
  auto& saved = app.states->state<desktop::ChatbotMaximizeState>();
  auto& ui = app.states->state<UiStateWrapper>();
  shell::PixelPoint target;
  if (maximize) {
    if (!shell.window_exists("main")) {
      // Each early return clears the transition, as does a completed restore; a completed maximize
      // leaves it set.
      saved.transition = false;
      return;
    }
    auto widget = shell::window_outer_size(shell, "main");
    auto monitor = shell::window_current_monitor(shell, "chatbot");
    if (!monitor) monitor = shell::window_current_monitor(shell, "main");
    if (!monitor) {
      saved.transition = false;
      return;
    }
    target = widget_corner_position(shell::to_pixel_area(monitor->work_area), widget);
    {
      // Saving the old position and storing the new one happen under both locks, so no holder of
      // either sees half the change.
      std::lock_guard saved_lock(saved.mutex);
      std::lock_guard ui_lock(ui.mutex);
      saved.saved_widget_position = ui.record.widget_position;
      ui.record.widget_position = target;
    }
  } else {
    std::optional<shell::PixelPoint> back;
    {
      std::lock_guard saved_lock(saved.mutex);
      // Emptying the slot makes a second restore without a maximize between them change no
      // position.
      back = std::exchange(saved.saved_widget_position, std::nullopt);
    }
    if (!back) {
      saved.transition = false;
      return;
    }
    target = *back;
    {
      std::lock_guard ui_lock(ui.mutex);
      ui.record.widget_position = target;
    }
  }
  if (shell.window_exists("main")) (void)shell::set_window_physical_position(shell, "main", target);
  if (!maximize) saved.transition = false;
  sync_ui_state(app, WindowSync::ApplyWindows);
}

}  // namespace quorvil::desktop
