/*
 * Describes displays and windows as records a person can pick, with identifiers that hold enough
 * to notice a later change. Windows pass a filter, get their program's launch stamp, and once the
 * list is complete at most one is marked frontmost. A choice is later tested against what is there
 * now: a monitor by comparing its whole record, a window by its id, its owner and the launch
 * stamp.
 */
#include "visual/capture_sources.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/text.h"
#include "visual/capture_texts.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxMonitors = 64;
constexpr std::size_t kMaxWindowEntries = 4096;
constexpr std::size_t kMaxTitleCharacters = 256;
constexpr double kMinWindowWidth = 160;
constexpr double kMinWindowHeight = 100;

// False for NaN, as the comparisons are.
bool large_enough(const platform::ScreenRect& frame) {
  return frame.height >= kMinWindowHeight && frame.width >= kMinWindowWidth;
}

// The limit counts code points, not bytes, so the cut cannot split a UTF-8 sequence. A title of
// whitespace alone trims to nothing and counts as no title.
std::optional<std::string> listed_title(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  auto points = core::utf8_to_code_points(*raw);
  auto trimmed = core::trim_unicode_whitespace(std::u32string_view(points));
  if (trimmed.size() > kMaxTitleCharacters) trimmed = trimmed.substr(0, kMaxTitleCharacters);
  if (trimmed.empty()) return std::nullopt;
  return core::code_points_to_utf8(trimmed);
}

std::optional<CaptureWindow> capture_window(const CaptureContext& context, const platform::ScreenWindow& window) {
  if (window.layer != 0 || !large_enough(window.frame) || !window.on_screen) return std::nullopt;
  // This program's own windows are dropped here, which mark_frontmost relies on when this program
  // is in front.
  if (!window.owner || window.owner->pid < 0 || window.owner->pid == context.own_pid) return std::nullopt;
  auto title = listed_title(window.title);
  if (!title) return std::nullopt;
  auto stamp = context.screen->launch_stamp(window.owner->pid);
  // Without a launch stamp the window could not be recognised later, so it is left out.
  if (!stamp) return std::nullopt;
  return CaptureWindow{.bundle_id = core::sanitize_utf8(window.owner->bundle_id),
                       .app_name = core::sanitize_utf8(window.owner->app_name),
                       .title = std::move(*title),
                       .window_id = window.id,
                       .launch_stamp = *stamp,
                       .pid = window.owner->pid};
}

// The front-most window of the frontmost program, or, when that is this program, of any other.
void mark_frontmost(const CaptureContext& context, const platform::ScreenContent& content,
                    std::vector<CaptureWindow>& windows) {
  if (!content.frontmost_pid) return;
  std::unordered_map<std::uint32_t, const platform::ScreenWindow*> seen;
  // emplace keeps the first window of an id, so a repeated id does not replace it.
  for (const auto& window : content.windows) seen.emplace(window.id, &window);
  // An order list over the limit leaves no window marked, while the listing itself still stands.
  if (content.front_to_back.size() > kMaxWindowEntries) return;
  for (auto id : content.front_to_back) {
    auto found = seen.find(id);
    if (found == seen.end()) continue;
    const auto& window = *found->second;
    if (!window.owner || window.owner->pid <= 0 || window.layer != 0 || !window.on_screen) continue;
    for (auto& record : windows) {
      if (record.window_id != id) continue;
      // Say the order is 7, 9, with window 7 of pid 100 and window 9 of pid 200. Frontmost pid 200
      // passes over 7 and marks 9; with this program in front, 7 is marked as the first one
      // listed.
      if (record.pid == *content.frontmost_pid || *content.frontmost_pid == context.own_pid) {
        record.frontmost = true;
        return;
      }
    }
  }
}

}  // namespace

core::Json monitor_json(const CaptureMonitor& monitor) {
  return core::Json{{"id", monitor.id},       {"label", monitor.label},   {"x", monitor.x},
                    {"y", monitor.y},         {"width", monitor.width}, {"height", monitor.height}};
}

core::Json window_entry_json(const CaptureWindowEntry& entry) {
  core::Json json{{"id", entry.id}, {"label", entry.label}};
  if (entry.icon) json["icon"] = *entry.icon;
  return json;
}

core::Result<CaptureMonitor> build_monitor_entry(const platform::ScreenDisplay& display) {
  constexpr auto kMax32 = std::numeric_limits<std::uint32_t>::max();
  if (display.width == 0 || display.height == 0 || display.width > kMax32 || display.height > kMax32 ||
      !std::isfinite(display.x) || !std::isfinite(display.y)) {
    return core::fail(std::string(kInvalidMonitorDimensions));
  }
  const double x = std::round(display.x);
  const double y = std::round(display.y);
  constexpr double kMinInt = std::numeric_limits<std::int32_t>::min();
  constexpr double kMaxInt = std::numeric_limits<std::int32_t>::max();
  // The range is tested on the doubles, because casting one that does not fit is undefined.
  // Rounding takes halves away from zero, so -0.5 has become -1.
  if (x < kMinInt || x > kMaxInt || y < kMinInt || y > kMaxInt) return core::fail(std::string(kInvalidMonitorDimensions));
  CaptureMonitor monitor{.x = static_cast<std::int32_t>(x),
                         .y = static_cast<std::int32_t>(y),
                         .width = static_cast<std::uint32_t>(display.width),
                         .height = static_cast<std::uint32_t>(display.height)};
  // Display 3 at 1920, 0 with 1920 × 1080 gives "macos-display:3:1920:0:1920:1080".
  // parse_display_id reads the 3 back; the other numbers change the id when the display is moved
  // or resized.
  monitor.id = fmt::format("macos-display:{}:{}:{}:{}:{}", display.id, monitor.x, monitor.y, monitor.width,
                           monitor.height);
  monitor.label = fmt::format("Display {} \u00b7 {} \u00d7 {}", display.id, monitor.width, monitor.height);
  return monitor;
}

core::Result<std::vector<CaptureMonitor>> list_capture_monitors(const CaptureContext& context) {
  auto displays = context.screen->displays();
  if (!displays) {
    // Only a refused permission is mapped and logged here; any other failure gets the one listing
    // text.
    if (displays.error().kind == platform::ScreenFailureKind::PermissionDenied) {
      return std::unexpected(map_native_capture_error(context, "monitor_list", displays.error()));
    }
    return core::fail(std::string(kCouldNotListMonitors));
  }
  if (displays->size() > kMaxMonitors) return core::fail(std::string(kCouldNotListMonitors));
  std::vector<CaptureMonitor> monitors;
  for (const auto& display : *displays) monitors.push_back(QV_TRY(build_monitor_entry(display)));
  return monitors;
}

// A display that merely moved or changed size no longer equals its old entry and counts as not
// listed.
bool monitor_still_listed(const CaptureMonitor& monitor, const std::vector<CaptureMonitor>& listing) {
  for (const auto& entry : listing) {
    if (entry == monitor) return true;
  }
  return false;
}

core::Result<std::vector<CaptureWindow>> list_shareable_windows(const CaptureContext& context) {
  QV_TRY(check_screenshot_preconditions(context));
  auto content = context.screen->content(std::chrono::steady_clock::now() + 3s);
  if (!content) {
    // A timeout keeps its own text and does not pass through the mapping, which would log it and
    // give the general sentence.
    if (content.error().kind == platform::ScreenFailureKind::Timeout) return core::fail(std::string(kWindowListTimedOut));
    return std::unexpected(map_native_capture_error(context, "window_inventory", content.error()));
  }
  std::vector<CaptureWindow> windows;
  for (const auto& window : content->windows) {
    if (auto record = capture_window(context, window)) windows.push_back(std::move(*record));
  }
  // The mark is set on finished records found by window id, so this must follow the loop.
  mark_frontmost(context, *content, windows);
  return windows;
}

CaptureWindowEntry window_source_entry(const CaptureWindow& window) {
  // The launch stamp keeps a restarted program's window apart even when the window id and pid are
  // used again.
  return {.id = fmt::format("window:{}:{}:{}", window.window_id, window.pid, window.launch_stamp),
          .label = window.app_name + " \u00b7 " + window.title,
          .icon = window.icon};
}

bool window_identity_matches(const CaptureContext& context, const platform::ScreenWindow& seen,
                             const CaptureWindow& chosen) {
  // The title is not compared, so a window whose title changed after the choice still matches.
  if (seen.id != chosen.window_id || seen.layer != 0 || !large_enough(seen.frame) || !seen.on_screen) return false;
  if (!seen.owner || seen.owner->pid != chosen.pid || seen.owner->bundle_id != chosen.bundle_id) return false;
  // The stamp is asked for anew, so a pid taken over by a later process does not match, nor does
  // one without a stamp.
  auto stamp = context.screen->launch_stamp(seen.owner->pid);
  return stamp && *stamp == chosen.launch_stamp;
}

}  // namespace quorvil::visual
