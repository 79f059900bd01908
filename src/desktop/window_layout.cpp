#include "desktop/window_layout.h"

#include <fmt/format.h>

#include <mutex>

#include "desktop/native_window.h"
#include "desktop/ui_state.h"
#include "desktop/window_titles.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kProductName = "Quorvil";

}  // namespace

shell::PixelPoint initial_widget_position(const InitialLayoutInput& input) {
  std::int64_t dx = -48, dy = -96, ax = -216;
  if (input.widget_size && input.widget_size->width > 0) dx = -8 - input.widget_size->width / 2;
  if (input.widget_size && input.widget_size->height > 0) dy = -16 - input.widget_size->height;
  if (input.chat_width && *input.chat_width > 0) ax = -(*input.chat_width / 2);
  return {static_cast<std::int32_t>(input.work_area.right + ax + dx),
          static_cast<std::int32_t>(input.work_area.bottom + dy)};
}

void lay_out_initial_windows(const host::AppHandle& app) {
  shell::Shell& shell = *app.shell;
  if (shell.window_exists("main")) {
    (void)shell.set_window_title("main", window_title(app, "main", kProductName));
    InitialLayoutInput input;
    input.widget_size = shell::window_outer_size(shell, "main");
    if (auto chat = shell::window_outer_size(shell, "chatbot")) input.chat_width = chat->width;
    auto& ui = app.states->state<UiStateWrapper>();
    if (auto monitor = shell::window_current_monitor(shell, "main")) {
      input.work_area = shell::to_pixel_area(monitor->work_area);
      auto position = initial_widget_position(input);
      (void)shell::set_window_physical_position(shell, "main", position);
      std::lock_guard lock(ui.mutex);
      ui.record.widget_position = position;
    } else if (auto position = shell::window_outer_position(shell, "main")) {
      std::lock_guard lock(ui.mutex);
      ui.record.widget_position = *position;
    }
    (void)desktop::native_show_window(app, "main");
  }
  if (shell.window_exists("chatbot")) {
    (void)shell.set_window_title("chatbot", window_title(app, "chatbot", fmt::format("{} Chat", kProductName)));
  }
  // The pages learn the first layout as the first "state-changed".
  sync_ui_state(app, WindowSync::ApplyWindows);
}

}  // namespace quorvil::desktop
