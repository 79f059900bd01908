#include "selfcheck/whole_monitor/whitelist_desktop.h"

#include <chrono>

#include "platform/screen/linux/x11_cursor.h"
#include "platform/screen/linux/x11_screen_listing.h"

namespace quorvil::selfcheck {
namespace {

namespace x11 = platform::x11_screen;
using platform::ScreenContent;
using platform::ScreenResult;
using platform::ScreenWindow;

constexpr auto kListingTime = std::chrono::seconds(3);

// The managed windows with their levels as layers, and the pointer as the cursor element.
ScreenResult<ScreenContent> desktop_content(const std::optional<std::string>& display,
                                            platform::ScreenDeadline deadline) {
  auto connection = x11::Connection::open(display);
  if (!connection) return std::unexpected(connection.error());
  auto content = x11::read_content(**connection, deadline);
  if (!content) return std::unexpected(content.error());
  for (auto& window : content->windows) window.layer = window.level;
  auto cursor = x11::read_cursor_image(**connection, deadline);
  if (!cursor) return std::unexpected(cursor.error());
  const auto server = x11::display_server_pid(**connection);
  content->windows.push_back(
      {.id = cursor->serial,
       .layer = kCursorLayer,
       .on_screen = true,
       .frame = {static_cast<double>(cursor->x), static_cast<double>(cursor->y), static_cast<double>(cursor->width),
                 static_cast<double>(cursor->height)},
       .owner = server ? std::optional(platform::ScreenWindowOwner{.pid = *server}) : std::nullopt,
       .level = kCursorLayer});
  return content;
}

}  // namespace

WhitelistDesktop x11_whitelist_desktop(host::AppHandle app, std::optional<std::string> display) {
  WhitelistDesktop desktop;
  desktop.window_list = [display]() -> std::optional<std::vector<ScreenWindow>> {
    auto content = desktop_content(display, std::chrono::steady_clock::now() + kListingTime);
    if (!content) return std::nullopt;
    std::erase_if(content->windows, [](const ScreenWindow& window) { return !window.on_screen; });
    return std::move(content->windows);
  };
  desktop.shareable_content = [display](platform::ScreenDeadline deadline) {
    return desktop_content(display, deadline);
  };
  desktop.display = [display](std::uint32_t id) -> std::optional<DisplayGeometry> {
    auto connection = x11::Connection::open(display);
    if (!connection) return std::nullopt;
    auto displays = x11::read_displays(**connection, std::chrono::steady_clock::now() + kListingTime);
    if (!displays) return std::nullopt;
    for (const auto& monitor : *displays) {
      if (monitor.id != id) continue;
      return DisplayGeometry{
          {monitor.x, monitor.y, static_cast<double>(monitor.width), static_cast<double>(monitor.height)},
          monitor.width,
          monitor.height};
    }
    return std::nullopt;
  };
  desktop.make_filter = [display](const platform::ScreenDisplay& monitor,
                                  std::span<const ScreenWindow> allowed) -> core::Result<ContentFilter> {
    ContentFilter filter{.filter = {display, monitor, {}},
                         .content = {monitor.x, monitor.y, static_cast<double>(monitor.width),
                                     static_cast<double>(monitor.height)},
                         .scale = 1,
                         .includes_menu_bar = false,
                         .display_style = true};
    // The cursor element is the pointer the picture draws, not a window to paint.
    for (const auto& window : allowed) {
      if (window.layer != kCursorLayer) filter.filter.windows.push_back(window.id);
    }
    return filter;
  };
  desktop.configure = [](const StreamConfiguration& requested) -> std::optional<StreamConfiguration> {
    return requested;
  };
  desktop.cursor_reference = [app, display](const core::CaptureMonitor& target, OverlayQueryStats& stats) {
    return find_cursor_reference_window(app, target, display, stats);
  };
  desktop.window_server_owner = [](pid_t pid, OverlayQueryStats& stats) {
    return verify_window_server_owner(pid, stats);
  };
  desktop.window_server_requirement = [](const WindowServerCode& code, const OverlayQueryStats& stats) {
    return verify_window_server_requirement(code, stats);
  };
  desktop.scene_owner = [](const SceneOwner& owner) { return recheck_scene_owner(owner); };
  desktop.screenshots = x11_screenshot_manager();
  return desktop;
}

}  // namespace quorvil::selfcheck
