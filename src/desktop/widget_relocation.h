// Moving the widget out of the way of a maximized chat window, into the bottom-right corner
// of the work area, and back to where it stood once the chat window is restored.
#pragma once

#include "host/app_handle.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {

// The corner position: 8 pixels from the right and bottom edges, never left of or above the
// work area. Without a known widget size the offsets are those of an 80-pixel widget.
shell::PixelPoint widget_corner_position(const shell::PixelArea& work_area, std::optional<shell::PixelSize> widget);

// The chat window's change the widget follows: maximized (the widget goes to the corner) or
// restored (it goes back).
enum class ChatMaximize { Maximized, Restored };

// Runs on a blocking worker thread; never fails.
void relocate_widget_for_chat_maximize(const host::AppHandle& app, ChatMaximize change);

}  // namespace quorvil::desktop
