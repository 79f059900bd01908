// The first layout of the widget and the chat window once the shell is ready.
#pragma once

#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {

struct InitialLayoutInput {
  shell::PixelArea work_area;
  std::optional<shell::PixelSize> widget_size;
  std::optional<std::int32_t> chat_width;
};
// The widget's bottom edge 16 pixels above the work area's bottom; its centre 8 pixels left
// of a point half a chat width left of the work area's right edge.
shell::PixelPoint initial_widget_position(const InitialLayoutInput& input);

// Titles, the widget's first position (recorded in the UI state) and its native show.
void lay_out_initial_windows(const host::AppHandle& app);

}  // namespace quorvil::desktop
