// Where the chat window goes for a widget at a given position: above the widget, else
// below, else beside it, else above regardless, centred and kept inside the work area.
#pragma once

#include <cstdint>
#include <optional>

#include "host/app_handle.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {

struct ChatPlacementInput {
  shell::PixelPoint widget;
  shell::PixelSize widget_size{80, 80};
  shell::PixelSize chat_size{432, 720};
  // None when the widget's monitor is unknown: the area is then unbounded.
  std::optional<shell::PixelArea> work_area;
};

// Pure geometry (physical pixels).
shell::PixelPoint place_chat_window(const ChatPlacementInput& input);

// Reads the sizes and the widget's work area from the shell; none when there is no chat
// window.
std::optional<shell::PixelPoint> chat_anchor_position(const host::AppHandle& app, std::int32_t widget_x,
                                                      std::int32_t widget_y);

}  // namespace quorvil::desktop
