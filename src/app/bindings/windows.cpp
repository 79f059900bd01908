// Command rows of the area "Windows, widget, chatbot, incognito, tray and context menu".
#include "app/bindings/bindings.h"
#include "commands/greet.h"
#include "desktop/ui_state.h"
#include "desktop/window_commands.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> windows_rows() {
  static constexpr auto kRows = rows(
      bind<"greet", &greet, "name">(),
      bind<"get_ui_state", &desktop::get_ui_state, "state", "app">(),
      bind<"set_widget_position", &set_widget_position, "x", "y", "state", "app">(),
      bind<"reanchor_widget", &reanchor_widget, "state", "app">(),
      bind<"show_chatbot", &show_chatbot, "mode", "state", "incognito", "app", "window">(),
      bind<"toggle_chatbot", &toggle_chatbot, "state", "incognito", "app">(),
      bind<"hide_chatbot", &hide_chatbot, "state", "app", "window">(),
      bind<"force_hide_chatbot", &force_hide_chatbot, "state", "app">(),
      bind<"enter_incognito_mode", &enter_incognito_mode, "state", "app">(),
      bind<"is_incognito_mode", &is_incognito_mode, "state">(),
      bind<"update_tray_status_icon", &update_tray_status_icon, "rgba", "state", "app", "window">(),
      bind<"show_context_menu", &show_context_menu, "x", "y", "state", "app">(),
      bind<"hide_context_menu", &hide_context_menu, "state", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
