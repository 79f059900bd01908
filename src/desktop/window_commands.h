// The widget, chat window, incognito, tray icon and context-menu commands. They change the
// UI state and leave the window work to its refresh; only the widget clamp and the context
// menu move windows themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {

void set_widget_position(std::int32_t x, std::int32_t y, UiStateWrapper& ui, host::AppHandle app);
void reanchor_widget(UiStateWrapper& ui, host::AppHandle app);
void show_chatbot(ChatbotMode mode, UiStateWrapper& ui, desktop::IncognitoState& incognito,
                  host::AppHandle app, host::CallingWindow window);
void toggle_chatbot(UiStateWrapper& ui, desktop::IncognitoState& incognito, host::AppHandle app);
void hide_chatbot(UiStateWrapper& ui, host::AppHandle app, host::CallingWindow window);
void force_hide_chatbot(UiStateWrapper& ui, host::AppHandle app);
core::Status enter_incognito_mode(desktop::IncognitoState& incognito, host::AppHandle app);
bool is_incognito_mode(desktop::IncognitoState& incognito);
core::Status update_tray_status_icon(const std::vector<std::uint8_t>& rgba,
                                                         desktop::IncognitoState& incognito, host::AppHandle app,
                                                         host::CallingWindow window);
void show_context_menu(double x, double y, desktop::IncognitoState& incognito, host::AppHandle app);
// The parts of the widget that its page draws now, each [left, top, width, height] in the
// window's logical pixels: where its window is drawn opaque, only they are shown.
core::Status set_widget_shape(const std::vector<std::array<double, 4>>& parts, host::CallingWindow window,
                              host::AppHandle app);
void hide_context_menu(desktop::IncognitoState& incognito, host::AppHandle app);

// Where the context menu opens for a pointer at `point` (physical pixels): before the
// pointer on an axis where it would leave the work area, and kept inside it.
shell::PixelPoint place_context_menu(shell::PixelPoint point, shell::PixelSize size, const shell::PixelArea& area);

}  // namespace quorvil::desktop
