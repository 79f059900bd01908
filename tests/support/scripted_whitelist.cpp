/*
 * Builds a small scene of two fixture windows and a cursor reference, and answers the
 * whole-monitor check's questions about it from memory. The constructor derives the shareable
 * content and the on-screen list from the same window members, so the two agree until a test
 * changes one. desktop() wraps the members in callbacks that read them when called, and inputs()
 * gathers the records that go with them. Both hand out pointers to this object, which must
 * therefore stay in place while they are in use.
 */
#include "support/scripted_whitelist.h"

#include "selfcheck/whole_monitor/scene_frame.h"
#include "selfcheck/fixture_marker.h"

namespace quorvil::testing {
namespace {

using selfcheck::SceneWindow;

// Both fixture windows belong to one process and the cursor reference to another, so a test can
// tell the owners apart.
constexpr std::int32_t kFixturePid = 4242;
constexpr std::int32_t kServerPid = 77;

platform::ScreenWindow listed(const SceneWindow& window) {
  return {.id = window.window_id,
          .layer = window.level,
          .on_screen = true,
          .frame = window.rect(),
          .owner = platform::ScreenWindowOwner{.pid = window.pid},
          .level = window.level};
}

}  // namespace

ScriptedWhitelist::ScriptedWhitelist()
    : background{0, 0, kSceneWidth, kSceneHeight, 0x101, kFixturePid, selfcheck::kBackgroundLevel},
      foreground{kSceneWidth / 4, kSceneHeight / 3, kSceneWidth / 2, kSceneHeight / 3, 0x102, kFixturePid,
                 selfcheck::kForegroundLevel},
      candidate{kSceneWidth - 16.0, 0, 16, 16, 7, kServerPid, selfcheck::kCursorLayer, static_cast<std::int32_t>(kSceneWidth) - 16, 0, 16, 16},
      target{.id = "macos-display:1:0:0:160:90", .label = "screen", .width = kSceneWidth, .height = kSceneHeight} {
  screen.set_content(content());
  // This list is a copy: a test that later changes a window member must set on_screen again for
  // the list to show it.
  on_screen = content().windows;
  configure = [](const selfcheck::StreamConfiguration& requested) { return std::optional(requested); };
}

std::vector<std::uint8_t> ScriptedWhitelist::scene_picture() {
  std::vector<std::uint8_t> pixels;
  for (std::uint64_t y = 0; y < kSceneHeight; ++y) {
    for (std::uint64_t x = 0; x < kSceneWidth; ++x) {
      const std::uint8_t v = selfcheck::scene_white_at(x, y, kSceneWidth, kSceneHeight) ? 255 : 0;
      pixels.insert(pixels.end(), {v, v, v, 255});
    }
  }
  // Pixel (152, 3), inside the cursor reference's square: (3 * 160 + 152) * 4 = 2528. The bytes
  // run blue, green, red, alpha, so the three writes below make it red and leave it opaque.
  const std::size_t under_cursor = (3 * kSceneWidth + kSceneWidth - 8) * 4;
  pixels[under_cursor] = 0;
  pixels[under_cursor + 1] = 0;
  pixels[under_cursor + 2] = 255;
  return pixels;
}

// The marker covers the top left 64 × 64 pixels, so the picture must have the scene's width and at
// least 64 rows of four-byte pixels.
std::vector<std::uint8_t> ScriptedWhitelist::marked(std::vector<std::uint8_t> picture) {
  constexpr std::uint32_t kCell = 8;
  for (std::uint32_t y = 0; y < 8 * kCell; ++y) {
    for (std::uint32_t x = 0; x < 8 * kCell; ++x) {
      // Bits run row by row, eight to a row: pixel (17, 9) lies in column 2 of row 1, which is bit
      // 10.
      const bool set = selfcheck::fixture_marker_bit(static_cast<int>((y / kCell) * 8 + x / kCell));
      const std::uint8_t bgr[3] = {std::uint8_t(set ? 0xd4 : 0x3c), std::uint8_t(set ? 0x00 : 0xd9),
                                   std::uint8_t(set ? 0xe9 : 0x12)};
      // Three of the four bytes are written, so the alpha stays as it was.
      std::copy(bgr, bgr + 3, picture.begin() + (y * kSceneWidth + x) * 4);
    }
  }
  return picture;
}

platform::ScreenContent ScriptedWhitelist::content() const {
  platform::ScreenContent content;
  content.displays = {{.id = 1, .x = 0, .y = 0, .width = kSceneWidth, .height = kSceneHeight}};
  content.windows = {listed(background), listed(foreground),
                     {.id = candidate.window_number,
                      .layer = candidate.layer,
                      .on_screen = true,
                      .frame = {candidate.x, candidate.y, candidate.width, candidate.height},
                      .owner = platform::ScreenWindowOwner{.pid = candidate.owner_pid},
                      .level = candidate.layer}};
  return content;
}

selfcheck::WhitelistDesktop ScriptedWhitelist::desktop() {
  selfcheck::WhitelistDesktop desktop;
  // A clock set or cleared after desktop() was called still takes effect, as the member is read at
  // each call.
  desktop.now = [this] { return clock.value_or(std::chrono::steady_clock::now()); };
  desktop.window_list = [this] { return on_screen; };
  desktop.shareable_content = [this](platform::ScreenDeadline deadline) { return screen.content(deadline); };
  desktop.display = [this](std::uint32_t id) -> std::optional<selfcheck::DisplayGeometry> {
    auto displays = screen.displays();
    // A failed display query gives the same answer as an unknown id: no geometry.
    if (!displays) return std::nullopt;
    for (const auto& d : *displays) {
      if (d.id == id) {
        return selfcheck::DisplayGeometry{
            {d.x, d.y, static_cast<double>(d.width), static_cast<double>(d.height)}, d.width, d.height};
      }
    }
    return std::nullopt;
  };
  desktop.make_filter = [this](const platform::ScreenDisplay& display, std::span<const platform::ScreenWindow> allowed)
      -> core::Result<selfcheck::ContentFilter> {
    selfcheck::ContentFilter filter{
        .filter = {std::nullopt, display, {}},
        .content = {display.x, display.y, static_cast<double>(display.width), static_cast<double>(display.height)},
        .scale = 1,
        .includes_menu_bar = includes_menu_bar,
        .display_style = true};
    // The filter names the allowed windows by id, in the order given.
    for (const auto& window : allowed) filter.filter.windows.push_back(window.id);
    return filter;
  };
  desktop.configure = [this](const selfcheck::StreamConfiguration& requested) { return configure(requested); };
  desktop.cursor_reference = [this](const core::CaptureMonitor&, selfcheck::OverlayQueryStats&)
      -> selfcheck::OverlayResult<selfcheck::CursorCandidate> { return candidate; };
  // Echoes the process id it is asked about, so the owner check passes for whichever process the
  // candidate names.
  desktop.window_server_owner = [](pid_t pid, selfcheck::OverlayQueryStats&)
      -> selfcheck::OverlayResult<selfcheck::WindowServerCode> { return selfcheck::WindowServerCode{.pid = pid}; };
  desktop.window_server_requirement = [](const selfcheck::WindowServerCode&, const selfcheck::OverlayQueryStats&)
      -> selfcheck::OverlayResult<void> { return {}; };
  desktop.scene_owner = [this](const selfcheck::SceneOwner&) { return scene_owner(); };
  desktop.screenshots = [this](const selfcheck::WhitelistFilter&, const selfcheck::WhitelistConfiguration&)
      -> core::Result<selfcheck::WhitelistFrame> {
    // The frame copies the picture before after_shot runs, so a hook that changes the picture
    // affects the next shot and not this one.
    selfcheck::WhitelistFrame frame{picture, kSceneWidth, kSceneHeight};
    if (after_shot) after_shot();
    return frame;
  };
  return desktop;
}

selfcheck::WhitelistInputs ScriptedWhitelist::inputs(bool cursor_reference_visible) {
  return {background,
          foreground,
          candidate,
          target,
          selfcheck::WindowServerCode{.pid = candidate.owner_pid},
          &owner,
          [this] { return seal(); },
          std::chrono::steady_clock::now() + std::chrono::seconds(60),
          cursor_reference_visible};
}

}  // namespace quorvil::testing
