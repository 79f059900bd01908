// Command rows of the area "Windows, widget, chatbot, incognito, tray and context menu".
#include "app/bindings/bindings.h"
#include "commands/greet.h"
#include "desktop/chat_zoom.h"
#include "desktop/desktop_hover.h"
#include "desktop/ui_state.h"
#include "desktop/widget_gestures.h"
#include "desktop/window_commands.h"

namespace quorvil::app::bindings {

// Binds the commands for the chat window, the widget, incognito mode, the tray icon and the
// context menu, almost all of them to desktop functions. The rows fall into two kinds: those that
// list state, such as showing the chat or moving the widget, and those that list window and app
// without it, such as maximizing and dragging. The greet command stands apart, taking just a name
// from the commands namespace.
std::span<const commands::CommandBinding> windows_rows() {
  // Close relatives differ in what they list: hide_chatbot includes window and force_hide_chatbot
  // does not, while show_chatbot and toggle_chatbot both include incognito besides state. Check
  // the function's own parameters before copying a row.
  static constexpr auto kRows = commands::rows(
      commands::bind<"greet", &commands::greet, "name">(),
      commands::bind<"get_ui_state", &desktop::get_ui_state, "state", "app">(),
      commands::bind<"set_widget_position", &desktop::set_widget_position, "x", "y", "state", "app">(),
      commands::bind<"reanchor_widget", &desktop::reanchor_widget, "state", "app">(),
      commands::bind<"show_chatbot", &desktop::show_chatbot, "mode", "state", "incognito", "app", "window">(),
      commands::bind<"toggle_chatbot", &desktop::toggle_chatbot, "state", "incognito", "app">(),
      commands::bind<"hide_chatbot", &desktop::hide_chatbot, "state", "app", "window">(),
      commands::bind<"force_hide_chatbot", &desktop::force_hide_chatbot, "state", "app">(),
      commands::bind<"enter_incognito_mode", &desktop::enter_incognito_mode, "state", "app">(),
      commands::bind<"is_incognito_mode", &desktop::is_incognito_mode, "state">(),
      commands::bind<"update_tray_status_icon", &desktop::update_tray_status_icon, "rgba", "state", "app", "window">(),
      commands::bind<"show_context_menu", &desktop::show_context_menu, "x", "y", "state", "app">(),
      commands::bind<"set_widget_shape", &desktop::set_widget_shape, "parts", "window", "app">(),
      commands::bind<"hide_context_menu", &desktop::hide_context_menu, "state", "app">(),
      commands::bind<"get_chatbot_maximized", &desktop::get_chatbot_maximized, "window", "app">(),
      commands::bind<"toggle_chatbot_maximize", &desktop::toggle_chatbot_maximize, "window", "app">(),
      commands::bind<"desktop_hover_ready", &desktop::desktop_hover_ready, "window", "app">(),
      commands::bind<"widget_pointer_pressed", &desktop::widget_pointer_pressed, "window", "app">(),
      commands::bind<"start_widget_drag", &desktop::start_widget_drag, "window", "app">());
  // Safe to hold for the program's lifetime, since kRows is never destroyed while code can still
  // ask for it.
  return kRows;
}

}  // namespace quorvil::app::bindings
