// What the chat window's own handling records while the user maximizes or drags it; the UI
// state leaves the chat window where it is while either is under way.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "shell/window_geometry.h"

namespace quorvil::desktop {

struct ChatbotMaximizeState {
  std::mutex mutex;
  // Where the widget stood before the maximize moved it into the corner.
  std::optional<shell::PixelPoint> saved_widget_position;
  std::atomic<bool> maximized{false};
  // Set while a maximize or restore is being carried out.
  std::atomic<bool> transition{false};
};

struct ChatbotDragState {
  std::atomic<bool> dragging{false};
};

}  // namespace quorvil::desktop
