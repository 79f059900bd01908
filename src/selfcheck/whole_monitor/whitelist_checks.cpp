#include "selfcheck/whole_monitor/whitelist_checks.h"

#include <cmath>

#include "selfcheck/check_code.h"
#include "selfcheck/whole_monitor/scene_frame.h"
#include "visual/capture_preconditions.h"
#include "selfcheck/fixture_marker_detection.h"

namespace quorvil::selfcheck {
namespace {


bool finite(const platform::ScreenRect& rect) {
  return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
}

platform::ScreenRect point_rect(const CursorCandidate& candidate) {
  return {candidate.x, candidate.y, candidate.width, candidate.height};
}

}  // namespace

bool listed_as(const platform::ScreenWindow& window, const SceneWindow& expected) {
  return window.owner && window.owner->pid == expected.pid && window.layer == expected.level && window.on_screen &&
         window.frame == expected.rect();
}

bool scene_windows_on_screen(const std::optional<std::vector<platform::ScreenWindow>>& list,
                             const SceneWindow& background, const SceneWindow& foreground) {
  if (!list || list->empty() || list->size() > kMostWhitelistWindows) return false;
  int backgrounds = 0;
  int foregrounds = 0;
  for (const auto& window : *list) {
    if (window.id == background.window_id) {
      if (!listed_as(window, background)) return false;
      ++backgrounds;
    }
    if (window.id == foreground.window_id) {
      if (!listed_as(window, foreground)) return false;
      ++foregrounds;
    }
  }
  return backgrounds == 1 && foregrounds == 1;
}

std::optional<std::int32_t> owner_process_id(const platform::ScreenWindow& window) {
  if (!window.owner) return std::nullopt;
  return window.owner->pid;
}

bool candidate_window_matches(const CursorCandidate& candidate, std::uint32_t window_number,
                              std::optional<std::int32_t> owner_pid, const platform::ScreenRect& frame,
                              std::int32_t layer, bool on_screen) {
  return window_number == candidate.window_number && (!owner_pid || *owner_pid == candidate.owner_pid) &&
         frame == point_rect(candidate) && layer == candidate.layer && on_screen;
}

core::Result<std::uint32_t> parse_overlay_display_id(const core::CaptureMonitor& target) {
  auto id = visual::parse_display_id(target.id);
  if (!id) return check_failure("whole_monitor_overlay_display_invalid");
  return *id;
}

core::Status filter_geometry(const ContentFilter& filter, const CursorCandidate& candidate, OverlayQueryStats& stats) {
  const auto& rect = filter.content;
  const double scale = filter.scale;
  if (!finite(rect) || !std::isfinite(scale) || std::abs(rect.x) > 1'000'000 || std::abs(rect.y) > 1'000'000 ||
      !(scale > 0 && scale <= 8) || !(rect.width > 0 && rect.width <= 32'768) ||
      !(rect.height > 0 && rect.height <= 32'768)) {
    return check_failure("whole_monitor_overlay_filter_geometry_unavailable");
  }
  auto& head = stats.head;
  head.filter_geometry_available = true;
  head.filter_x_points = rect.x;
  head.filter_y_points = rect.y;
  head.filter_width_points = rect.width;
  head.filter_height_points = rect.height;
  head.filter_point_pixel_scale = scale;
  head.filter_native_size_matches_candidate =
      scale * rect.width == candidate.width_pixels && scale * rect.height == candidate.height_pixels;
  return core::ok();
}

core::Result<OverlayProjection> project_overlay(const CursorCandidate& candidate, const core::CaptureMonitor& target,
                                                const ProjectionFacts& facts) {
  auto unsupported = [] { return check_failure("whole_monitor_overlay_display_projection_unsupported"); };
  const auto parsed = visual::parse_display_id(target.id);
  if (!parsed || *parsed != facts.display_id) return unsupported();
  if (!(facts.display_frame == facts.bounds) || !(facts.content == facts.display_frame)) return unsupported();
  if (facts.display_width != target.width || facts.display_height != target.height) return unsupported();
  const auto cursor = point_rect(candidate);
  if (!finite(facts.content) || !finite(cursor)) return unsupported();
  const double scale = facts.scale;
  if (!std::isfinite(scale) || !(scale > 0) || scale > 8) return unsupported();
  if (!(cursor.width > 0) || !(cursor.height > 0) || !(facts.content.width > 0) || !(facts.content.height > 0) ||
      facts.display_width == 0 || facts.display_height == 0 ||
      facts.display_width * facts.display_height > kMostScenePixels) {
    return unsupported();
  }
  if (candidate.width_pixels < 1 || candidate.width_pixels > 32 || candidate.height_pixels < 1 ||
      candidate.height_pixels > 32) {
    return unsupported();
  }
  if (scale != facts.display_width / facts.content.width || scale != facts.display_height / facts.content.height ||
      scale != candidate.width_pixels / cursor.width || scale != candidate.height_pixels / cursor.height) {
    return unsupported();
  }
  if (scale * (cursor.x - facts.content.x) != candidate.x_pixels ||
      scale * (cursor.y - facts.content.y) != candidate.y_pixels) {
    return unsupported();
  }
  const std::int64_t x = candidate.x_pixels;
  const std::int64_t y = candidate.y_pixels;
  if (x >= static_cast<std::int64_t>(facts.display_width) || y >= static_cast<std::int64_t>(facts.display_height) ||
      y + candidate.height_pixels < 1 || x + candidate.width_pixels < 1) {
    return unsupported();
  }
  return OverlayProjection{facts.content.x,
                           facts.content.y,
                           facts.content.width,
                           facts.content.height,
                           facts.display_frame.x,
                           facts.display_frame.y,
                           facts.display_frame.width,
                           facts.display_frame.height,
                           scale,
                           candidate.x_pixels,
                           candidate.y_pixels,
                           candidate.width_pixels,
                           candidate.height_pixels,
                           facts.display_id,
                           static_cast<std::uint32_t>(facts.display_width),
                           static_cast<std::uint32_t>(facts.display_height)};
}

std::optional<WindowServerCode> recheck_system_identity(const WhitelistDesktop& desktop,
                                                       const CursorCandidate& candidate,
                                                       const core::CaptureMonitor& target,
                                                       const OverlayProjection& projection,
                                                       const WindowServerCode& window_server) {
  OverlayQueryStats fresh;
  if (!desktop.window_server_requirement(window_server, fresh)) return std::nullopt;
  auto found = desktop.cursor_reference(target, fresh);
  if (!found || !(*found == candidate)) return std::nullopt;
  const auto display = desktop.display(projection.display_id);
  if (!display || !(display->bounds == projection.display_frame()) || display->width != target.width ||
      display->height != target.height) {
    return std::nullopt;
  }
  auto owner = desktop.window_server_owner(found->owner_pid, fresh);
  if (!owner) return std::nullopt;
  return std::move(*owner);
}

core::Result<StreamConfiguration> whitelist_stream_configuration(const WhitelistDesktop& desktop, std::uint64_t width,
                                                                 std::uint64_t height, bool shows_cursor,
                                                                 OverlayQueryStats& stats) {
  const StreamConfiguration requested{.width = width,
                                      .height = height,
                                      .shows_cursor = shows_cursor,
                                      .captures_audio = false,
                                      .pixel_format = std::string(kBgraPixelFormat),
                                      .include_child_windows = false};
  const auto read = desktop.configure(requested);
  if (!read) return check_failure("whole_monitor_whitelist_children_unsupported");
  auto empty = [](const platform::ScreenRect& rect) {
    return rect.x == 0 && rect.y == 0 && rect.width == 0 && rect.height == 0;
  };
  auto& head = stats.head;
  head.config_width_pixels = static_cast<std::uint32_t>(read->width);
  head.config_height_pixels = static_cast<std::uint32_t>(read->height);
  head.config_ignores_global_clip = read->ignores_global_clip;
  head.config_scales_to_fit = read->scales_to_fit;
  head.config_source_rect_empty = empty(read->source);
  head.config_destination_rect_empty = empty(read->destination);
  stats.tail.child_windows_excluded = !read->include_child_windows;
  if (read->width != width || read->height != height || read->shows_cursor != shows_cursor || read->captures_audio ||
      read->pixel_format != kBgraPixelFormat || read->scales_to_fit || !empty(read->source) ||
      !empty(read->destination) || read->include_child_windows) {
    return check_failure("whole_monitor_whitelist_config_invalid");
  }
  return *read;
}

bool frame_acceptable(const visual::CapturedScreenFrame& frame, std::uint64_t width, std::uint64_t height) {
  const visual::FrameView picture = frame;
  return !any_frame_unclean({&picture, 1}, width, height);
}

}  // namespace quorvil::selfcheck
