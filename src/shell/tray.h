// A status-area icon as the program sees it (a StatusNotifierItem on Linux desktops): its
// picture, tooltip and menu, and what the person does with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::shell {

// RGBA bytes row by row, `width` × `height` pixels.
struct TrayPicture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TrayMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

struct TraySetup {
  std::string id;
  std::string title;
  std::string tooltip;
  std::optional<TrayPicture> icon;
  std::vector<TrayMenuItem> menu;
  // Each runs on the main thread. The menu opens on the secondary click only; the primary
  // click is `on_activate`.
  std::function<void()> on_activate;
  std::function<void(std::string item_id)> on_menu;
  // The status area went away and none came back within `host_grace`.
  std::function<void()> on_host_lost;
  std::chrono::milliseconds host_grace{10'000};
};

// Building a tray where the desktop shows no status-area icons.
inline constexpr std::string_view kNoTrayHost = "No system tray is available to keep Quorvil in";

}  // namespace quorvil::shell
