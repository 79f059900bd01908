// What the chat window's own handling records while the user maximizes or drags it; the UI
// state leaves the chat window where it is while either is under way.
#pragma once

#include <atomic>
#include <cstdint>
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

// While the person drags the chat: `generation` counts its moves, `moving` is set from the
// first move until the chat has stood still for a while (the drag settle).
struct ChatbotDragState {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> moving{false};
};

}  // namespace quorvil::desktop
