#include "desktop/chat_placement.h"

#include <algorithm>
#include <limits>

namespace quorvil::desktop {
namespace {

using Wide = std::int64_t;

// Positions are computed wide (an unbounded area must not overflow) and saturated back.
std::int32_t narrow(Wide value) {
  return static_cast<std::int32_t>(std::clamp<Wide>(value, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
}

Wide half(Wide value) { return value / 2; }

Wide clamp_to(Wide value, Wide low, Wide high) { return std::clamp(value, low, std::max(low, high)); }

}  // namespace

shell::PixelPoint place_chat_window(const ChatPlacementInput& input) {
  const Wide x = input.widget.x, y = input.widget.y;
  const Wide ww = input.widget_size.width, wh = input.widget_size.height;
  const Wide cw = input.chat_size.width, ch = input.chat_size.height;
  Wide left = std::numeric_limits<std::int32_t>::min(), top = left;
  Wide right = std::numeric_limits<std::int32_t>::max(), bottom = right;
  if (input.work_area) {
    left = input.work_area->left;
    top = input.work_area->top;
    right = input.work_area->right;
    bottom = input.work_area->bottom;
  }

  Wide cy = 0;
  if (y - ch >= top) {
    cy = y - ch;
  } else if (y + wh + ch <= bottom) {
    cy = y + wh;
  } else {
    bool fits_right = x + ww + cw <= right;
    bool fits_left = x - cw >= left;
    if (fits_right || fits_left) {
      cy = clamp_to(y + half(wh) - half(ch), top, bottom - ch);
      Wide cx = fits_right ? x + ww : x - cw;
      return {narrow(cx), narrow(cy)};
    }
    cy = y - ch;
  }
  Wide cx = clamp_to(x + half(ww) - half(cw), left, right - cw);
  return {narrow(cx), narrow(cy)};
}

std::optional<shell::PixelPoint> chat_anchor_position(const host::AppHandle& app, std::int32_t widget_x,
                                                      std::int32_t widget_y) {
  const shell::Shell& shell = *app.shell;
  if (!shell.window_exists("chatbot")) return std::nullopt;
  ChatPlacementInput input;
  input.widget = {widget_x, widget_y};
  if (auto size = shell::window_outer_size(shell, "main")) {
    if (size->width > 0) input.widget_size.width = size->width;
    if (size->height > 0) input.widget_size.height = size->height;
  }
  if (auto size = shell::window_outer_size(shell, "chatbot")) {
    if (size->width > 0) input.chat_size.width = size->width;
    if (size->height > 0) input.chat_size.height = size->height;
  }
  if (auto monitor = shell::window_current_monitor(shell, "main")) {
    input.work_area = shell::to_pixel_area(monitor->work_area);
  }
  return place_chat_window(input);
}

}  // namespace quorvil::desktop
