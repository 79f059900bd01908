#include "selfcheck/whole_monitor/cursor_reference.h"

#include <chrono>
#include <cmath>

#include "platform/screen/linux/x11_cursor.h"
#include "platform/screen/linux/x11_screen_listing.h"
#include "shell/shell.h"
#include "visual/capture_preconditions.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::size_t kMostListedWindows = 4096;

std::optional<std::int64_t> whole(double value) {
  if (!std::isfinite(value) || std::abs(value - std::round(value)) > 1e-6) return std::nullopt;
  return static_cast<std::int64_t>(std::round(value));
}

}  // namespace

OverlayResult<CursorCandidate> pick_cursor_reference(std::span<const ListedWindow> windows, DisplayBounds display,
                                                     std::uint32_t width, std::uint32_t height,
                                                     OverlayQueryStats& stats) {
  if (windows.size() > kMostListedWindows) return std::unexpected(with_failure(stats, "whole_monitor_overlay_cg_invalid"));
  const double sx = width / display.width;
  const double sy = height / display.height;
  const std::int64_t w = width;
  std::optional<CursorCandidate> found;
  std::uint64_t count = 0;
  for (const auto& window : windows) {
    if (window.layer != kCursorLayer || !window.on_screen) continue;
    if (!std::isfinite(window.x) || !std::isfinite(window.y) || !std::isfinite(window.width) ||
        !std::isfinite(window.height)) {
      return std::unexpected(with_failure(stats, "whole_monitor_overlay_cg_invalid"));
    }
    const auto x = whole(sx * (window.x - display.x));
    const auto y = whole(sy * (window.y - display.y));
    const auto wide = whole(sx * window.width);
    const auto high = whole(sy * window.height);
    if (!x || !y || !wide || !high) continue;
    if (*x < w - 32 || *x >= w || *wide <= 0 || *wide > 32 || *high <= 0 || *high > 32 || *y < -2 || *y > 16 ||
        *x + *wide > w + 1) {
      continue;
    }
    if (!window.number || *window.number == 0 || *window.number > UINT32_MAX || !window.owner_pid ||
        *window.owner_pid < 1 || *window.owner_pid > INT32_MAX) {
      return std::unexpected(with_failure(stats, "whole_monitor_overlay_cg_invalid"));
    }
    ++count;
    found = CursorCandidate{window.x,
                            window.y,
                            window.width,
                            window.height,
                            static_cast<std::uint32_t>(*window.number),
                            static_cast<std::int32_t>(*window.owner_pid),
                            window.layer,
                            static_cast<std::int32_t>(*x),
                            static_cast<std::int32_t>(*y),
                            static_cast<std::uint32_t>(*wide),
                            static_cast<std::uint32_t>(*high)};
  }
  stats.head.candidate_count = count;
  if (count != 1) return std::unexpected(with_failure(stats, "whole_monitor_overlay_not_unique"));
  return *found;
}

OverlayResult<CursorCandidate> find_cursor_reference_window(const host::AppHandle& app,
                                                            const core::CaptureMonitor& target,
                                                            const std::optional<std::string>& display,
                                                            OverlayQueryStats& stats) {
  namespace x11 = platform::x11_screen;
  if (app.shell && app.shell->is_main_thread()) {
    return std::unexpected(with_failure(stats, "whole_monitor_overlay_worker_or_permission"));
  }
  auto connection = x11::Connection::open(display);
  if (!connection || !(*connection)->has_xfixes()) {
    return std::unexpected(with_failure(stats, "whole_monitor_overlay_worker_or_permission"));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const auto display_id = visual::parse_display_id(target.id);
  auto monitors = x11::read_displays(**connection, deadline);
  const platform::ScreenDisplay* monitor = nullptr;
  if (display_id && monitors) {
    for (const auto& candidate : *monitors) {
      if (candidate.id == *display_id) monitor = &candidate;
    }
  }
  if (!monitor || monitor->width <= 0 || monitor->height <= 0 || target.width == 0 || target.height == 0) {
    return std::unexpected(with_failure(stats, "whole_monitor_overlay_display_invalid"));
  }
  auto cursor = x11::read_cursor_image(**connection, deadline);
  if (!cursor) return std::unexpected(with_failure(stats, "whole_monitor_overlay_cg_unavailable"));
  stats.head.cg_available = true;
  const auto server = x11::display_server_pid(**connection);
  if (!server) return std::unexpected(with_failure(stats, "whole_monitor_overlay_owner_unavailable"));
  const ListedWindow window{kCursorLayer,
                            true,
                            static_cast<double>(cursor->x),
                            static_cast<double>(cursor->y),
                            static_cast<double>(cursor->width),
                            static_cast<double>(cursor->height),
                            cursor->serial,
                            *server};
  return pick_cursor_reference(std::span(&window, 1),
                               {monitor->x, monitor->y, static_cast<double>(monitor->width),
                                static_cast<double>(monitor->height)},
                               target.width, target.height, stats);
}

}  // namespace quorvil::selfcheck
