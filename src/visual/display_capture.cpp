#include "visual/display_capture.h"

#include "visual/capture_texts.h"
#include "visual/owned_dialog_guard.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

core::Status guard(const CaptureContext& context, std::optional<CaptureDeadline> deadline) {
  if (!deadline) return check_owned_dialog(context.app);
  if (Clock::now() >= *deadline) return core::fail(std::string(kCaptureTimedOut));
  return check_owned_dialog_until(context.app, std::min(*deadline, Clock::now() + 3s));
}

core::Error image_failure(const CaptureContext& context, const platform::ScreenFailure& failure) {
  switch (failure.kind) {
    case platform::ScreenFailureKind::Timeout:
      return {std::string(kCaptureTimedOut), {}};
    case platform::ScreenFailureKind::SizeChanged:
      return {std::string(kDimensionsChanged), {}};
    case platform::ScreenFailureKind::OwnWindowsShown:
      return {std::string(kOverlaysNotExcluded), {}};
    default:
      return map_native_capture_error(context, "capture_image", failure);
  }
}

constexpr std::string_view kSyntheticTimedOut = "Synthetic display control timed out";

}  // namespace

core::Result<platform::ScreenImage> capture_fixture_display(const CaptureContext& context, const CaptureMonitor& monitor) {
  QV_TRY(check_screenshot_preconditions(context));
  const std::uint64_t pixels = std::uint64_t{monitor.width} * monitor.height;
  if (pixels == 0 || pixels > kMaxFramePixels) return core::fail(std::string(kResolutionLimit));
  if (!monitor_still_listed(monitor, QV_TRY(list_capture_monitors(context)))) {
    return core::fail(std::string(kMonitorDisconnected));
  }
  QV_TRY(check_owned_dialog_until(context.app, Clock::now() + 3s));
  const auto display_id = QV_TRY(parse_display_id(monitor.id));
  const auto limit = Clock::now() + 12s;
  auto displays = context.screen->displays();
  if (!displays) return std::unexpected(map_native_capture_error(context, "fixture_display_content", displays.error()));
  const platform::ScreenDisplay* display = nullptr;
  for (const auto& candidate : *displays) {
    if (candidate.id == display_id) display = &candidate;
  }
  if (!display) return core::fail(std::string(kMonitorDisconnected));
  auto image = context.screen->capture_display(*display, false, context.own_pid, limit, {});
  if (!image) {
    if (image.error().kind == platform::ScreenFailureKind::Timeout) return core::fail(std::string(kSyntheticTimedOut));
    return std::unexpected(image_failure(context, image.error()));
  }
  if (image->width != monitor.width || image->height != monitor.height) {
    return core::fail(std::string(kDimensionsChanged));
  }
  if (image->bgra.size() != pixels * 4) return core::fail(std::string(kInvalidDimensions));
  QV_TRY(check_owned_dialog(context.app));
  if (!monitor_still_listed(monitor, QV_TRY(list_capture_monitors(context)))) {
    return core::fail(std::string(kMonitorChangedDuringCapture));
  }
  return std::move(*image);
}

core::Result<platform::ScreenImage> capture_display_image(const CaptureContext& context, const CaptureMonitor& monitor,
                                                          std::uint32_t display_id,
                                                          std::optional<CaptureDeadline> deadline,
                                                          std::vector<std::uint8_t> spare) {
  const auto limit = deadline.value_or(Clock::now() + 12s);
  auto displays = context.screen->displays();
  if (!displays) {
    if (displays.error().kind == platform::ScreenFailureKind::Timeout) return core::fail(std::string(kCaptureTimedOut));
    return std::unexpected(map_native_capture_error(context, "shareable_content", displays.error()));
  }
  const platform::ScreenDisplay* display = nullptr;
  for (const auto& candidate : *displays) {
    if (candidate.id == display_id) display = &candidate;
  }
  if (!display) return core::fail(std::string(kMonitorDisconnected));
  if (deadline && Clock::now() >= *deadline) return core::fail(std::string(kCaptureTimedOut));
  const std::uint64_t pixels = std::uint64_t{monitor.width} * monitor.height;
  if (pixels == 0 || pixels > kMaxFramePixels) return core::fail(std::string(kResolutionLimit));
  auto image = context.screen->capture_display(*display, true, context.own_pid, limit, std::move(spare));
  if (!image) return std::unexpected(image_failure(context, image.error()));
  if (image->width != monitor.width || image->height != monitor.height) {
    return core::fail(std::string(kDimensionsChanged));
  }
  if (image->bgra.size() != pixels * 4) return core::fail(std::string(kInvalidDimensions));
  return std::move(*image);
}

core::Result<CapturedScreenFrame> capture_display_frame(const CaptureContext& context, const CaptureMonitor& monitor,
                                                        std::optional<CaptureDeadline> deadline,
                                                        std::vector<std::uint8_t> spare) {
  QV_TRY(check_screenshot_preconditions(context));
  const std::uint64_t pixels = std::uint64_t{monitor.width} * monitor.height;
  if (pixels == 0 || pixels > kMaxFramePixels) return core::fail(std::string(kResolutionLimit));
  if (!monitor_still_listed(monitor, QV_TRY(list_capture_monitors(context)))) {
    return core::fail(std::string(kMonitorDisconnected));
  }
  QV_TRY(guard(context, deadline));
  const auto display_id = QV_TRY(parse_display_id(monitor.id));
  const auto captured_at = wall_clock_ms();
  auto image = QV_TRY(capture_display_image(context, monitor, display_id, deadline, std::move(spare)));
  QV_TRY(guard(context, deadline));
  if (!monitor_still_listed(monitor, QV_TRY(list_capture_monitors(context)))) {
    return core::fail(std::string(kMonitorChangedDuringCapture));
  }
  if (deadline && Clock::now() >= *deadline) return core::fail(std::string(kCaptureTimedOut));
  return CapturedScreenFrame{captured_at, std::move(image.bgra), image.width, image.height};
}

}  // namespace quorvil::visual
