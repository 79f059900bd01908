#include "desktop/window_levels.h"

namespace quorvil::desktop {

void restore_window_levels(const host::AppHandle& app, const std::vector<SavedWindowLevel>& levels,
                           std::optional<shell::PixelPoint> chat_position) {
  shell::Shell& shell = *app.shell;
  for (const auto& saved : levels) {
    if (shell.window_exists(saved.label)) (void)shell.set_window_level(saved.label, saved.level);
  }
  if (chat_position && shell.window_exists("chatbot")) {
    (void)shell::set_window_physical_position(shell, "chatbot", *chat_position);
  }
  if (shell.window_exists("whole-monitor-marker")) (void)shell.close_window("whole-monitor-marker");
}

}  // namespace quorvil::desktop
