/*
 * Decides whether a screenshot may start and turns the screen's failures into sentences for a
 * person. Permission texts go through permission_text, so that a Wayland session is explained. A
 * failure's kind is first reduced to a category, which is logged and then picks the sentence.
 */
#include "visual/capture_preconditions.h"

#include <charconv>

#include "core/log.h"
#include "visual/capture_texts.h"

namespace quorvil::visual {
namespace {

constexpr std::string_view kLogTarget = "quorvil::visual::screen";
constexpr std::string_view kDisplayPrefix = "macos-display:";

}  // namespace

core::Status check_screenshot_preconditions(const CaptureContext& context) {
  // Without a shell there is no main thread to compare with, and the test passes.
  if (context.app.shell && context.app.shell->is_main_thread()) return core::fail(std::string(kWorkerRequired));
  QV_TRY(ensure_screenshot_os_supported());
  if (!context.screen->capture_allowed()) {
    return core::fail(permission_text(kPermissionMissing, context.screen->wayland_session()));
  }
  return core::ok();
}

core::Status ensure_screenshot_os_supported() { return core::ok(); }

core::Status ensure_screen_capture_permission(const CaptureContext& context) {
  if (context.screen->capture_allowed()) return core::ok();
  // Unlike the check above, this refusal carries a code besides its text.
  return core::fail(permission_text(kPermissionRequestRefused, context.screen->wayland_session()),
                    std::string(kPermissionRequiredCode));
}

std::string_view native_capture_category(const platform::ScreenFailure& failure) {
  using Kind = platform::ScreenFailureKind;
  switch (failure.kind) {
    case Kind::InvalidConfiguration:
      return "invalid_configuration";
    case Kind::ContentUnavailable:
      return "shareable_content_unavailable";
    case Kind::PermissionDenied:
      return "permission_denied";
    case Kind::Timeout:
      return "native_timeout";
    default:
      return "native_capture_failed";
  }
}

core::Error map_native_capture_error(const CaptureContext& context, std::string_view phase,
                                     const platform::ScreenFailure& failure) {
  const auto category = native_capture_category(failure);
  core::log::warn(kLogTarget, "macOS screenshot failed", {{"phase", phase}, {"category", category}});
  // Only a refused permission has its own sentence; a timeout is told apart from other failures in
  // the log alone.
  if (category == "permission_denied") {
    return {permission_text(kPermissionMissing, context.screen->wayland_session()), {}};
  }
  return {std::string(kCaptureFailed), {}};
}

core::Result<std::uint32_t> parse_display_id(std::string_view monitor_id) {
  auto refused = [] { return core::fail(std::string(kMonitorUnavailable)); };
  if (monitor_id.size() < 14 || !monitor_id.starts_with(kDisplayPrefix)) return refused();
  auto field = monitor_id.substr(kDisplayPrefix.size());
  // Without a further ':' find gives npos and the whole rest is kept, so "macos-display:3" and
  // "macos-display:3:0:0:1920:1080" both give 3.
  field = field.substr(0, field.find(':'));
  if (field.starts_with('+')) field.remove_prefix(1);
  // After one '+' a digit must follow, so "++3" and "+-3" are refused.
  if (field.empty() || field.front() < '0' || field.front() > '9') return refused();
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), id);
  // from_chars stops at the first non-digit, so "3x" is caught by the end pointer, and 4294967296
  // by the overflow error.
  if (error != std::errc() || end != field.data() + field.size() || id == 0) return refused();
  return id;
}

}  // namespace quorvil::visual
